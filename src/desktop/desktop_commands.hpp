#pragma once
// The pages' commands of the desktop integration that are not window openers: the Dock
// preferences and the listening animation.
#include <span>

#include "command.hpp"

namespace vrix::desktop {

std::span<const CommandEntry> desktop_commands();

}  // namespace vrix::desktop
