#pragma once
// The main-thread interface lives in base/async; the shell's name for it stays.
#include "base/async/main_thread.hpp"

namespace vrix::shell {
using async::MainThread;
}  // namespace vrix::shell
