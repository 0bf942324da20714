#pragma once
// The sign-in window "auth". Closing it by hand ends the program; closing it with
// `close_auth_window` (after a sign-in) does not: `AuthWindowCloseFlag` tells the two apart.
#include "command.hpp"
#include "desktop/onboarding_windows.hpp"
#include "base/async/asio.hpp"

namespace vrix::desktop {

struct AuthWindowCloseFlag : ProgramCloseFlag {};

shell::WindowOptions auth_window_options();

asio::awaitable<Result<json::Text>> open_auth_window(CommandContext& ctx);
Result<json::Text> close_auth_window(CommandContext& ctx);

}  // namespace vrix::desktop
