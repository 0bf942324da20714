#pragma once
// The main bar's own commands: moving it with the pointer (the page reports the pointer, native code
// moves the window, and the docked windows follow it as its children), making it see-through again,
// and the notch window under a camera notch with its notifications.
#include <span>

#include "command.hpp"

namespace vrix::desktop {

std::span<const CommandEntry> bar_commands();

}  // namespace vrix::desktop
