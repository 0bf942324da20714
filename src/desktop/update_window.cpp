/*
 * Runs the update window's open, show and close commands on the shared onboarding helpers. Opening
 * attaches close handling bound to UpdateWindowCloseFlag, and the close command names the same
 * flag type; the two must agree, or a close by the program would be taken for the user's.
 */
#include "desktop/update_window.hpp"

#include "desktop/open_or_focus.hpp"
#include "desktop/window_table.hpp"

#include "base/log.hpp"

namespace vrix::desktop {

shell::WindowOptions update_window_options() { return window_options(kUpdateWindow); }

namespace {

// Main thread: the flag, and the close handling that tells the program's closes from the user's.
void finish_update_window(shell::Application& app, shell::Window& window) {
  finish_onboarding_window(app, window, close_flag<UpdateWindowCloseFlag>(app));
}

}  // namespace

asio::awaitable<Result<json::Text>> open_update_window(CommandContext& ctx) {
  // Captures nothing and gets the application and window as arguments, so it holds no reference
  // into this coroutine.
  auto setup = [](shell::Application& app, const std::shared_ptr<shell::Window>& window) { finish_update_window(app, *window); };
  VRIX_CO_TRY_VOID(co_await open_or_focus_from_task(ctx.app_handle(), update_window_options(), std::move(setup)));
  co_return json::Text::null();
}

Result<json::Text> show_update_window(CommandContext& ctx) {
  show_and_focus(ctx.app(), kUpdateWindow);
  return json::Text::null();
}

Result<json::Text> close_update_window(CommandContext& ctx) {
  return close_onboarding_window<UpdateWindowCloseFlag>(ctx, kUpdateWindow);
}

}  // namespace vrix::desktop
