#pragma once
#include "base/async/async_mutex.hpp"

namespace vrix::shell {
using async::AsyncMutex;
}  // namespace vrix::shell
