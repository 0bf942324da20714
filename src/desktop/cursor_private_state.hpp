#pragma once
// What the private cursor last reported: supported, enabled, the error it gave, and a revision
// that grows with every report so pages can tell a fresh status from a stale one.
#include <cstdint>
#include <optional>
#include <string>

#include "base/shared.hpp"

namespace vrix::desktop {

struct CursorPrivateStatus {
  std::optional<std::string> error;
  std::uint64_t revision = 0;
  bool supported = false;
  bool enabled = false;
};

using CursorPrivateState = Shared<struct CursorPrivateStateTag, CursorPrivateStatus>;

}  // namespace vrix::desktop
