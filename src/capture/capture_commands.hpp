#pragma once
#include <span>

#include "command.hpp"

namespace vrix::capture {

// The screen-capture commands: display list, one-off capture, the screen watch and chat frames.
std::span<const CommandEntry> capture_commands();

}  // namespace vrix::capture
