#pragma once
// The desktop's part of a sign-out: the docked windows and the overlay panels hidden (the screen
// watch cleared with the input window), the detached notes closed, the overlay memory forgotten and
// the dock laid out again. Every step runs; the first failure's text is kept.
//
// Threads: main thread.
#include <optional>
#include <string>

#include "shell/application.hpp"

namespace vrix::desktop {

std::optional<std::string> put_windows_in_signed_out_shape(shell::Application& app);

}  // namespace vrix::desktop
