/*
 * Opens and closes the sign-in window through the shared onboarding helpers, with
 * `AuthWindowCloseFlag` as the type that marks a close made by the program.
 */
#include "desktop/auth_window.hpp"

#include "desktop/window_table.hpp"

namespace vrix::desktop {

shell::WindowOptions auth_window_options() { return window_options(kAuthWindow); }

asio::awaitable<Result<json::Text>> open_auth_window(CommandContext& ctx) {
  co_return co_await open_onboarding_window<AuthWindowCloseFlag>(ctx, auth_window_options());
}

Result<json::Text> close_auth_window(CommandContext& ctx) { return close_onboarding_window<AuthWindowCloseFlag>(ctx, kAuthWindow); }

}  // namespace vrix::desktop
