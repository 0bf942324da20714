#pragma once
// The runtime lives in base/async; the shell's name for it stays for the code that uses it.
#include "base/async/runtime.hpp"

namespace vrix::shell {
using async::Runtime;
}  // namespace vrix::shell
