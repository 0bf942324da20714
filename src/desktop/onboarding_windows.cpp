/*
 * Tells a close by the user from one by the program, and opens and closes the permissions window
 * through the shared templates. `close_as_program` sets the window's flag before closing; the
 * handler from `quit_on_user_close` takes it back and asks the application to exit only when it
 * was clear.
 */
#include "desktop/onboarding_windows.hpp"

#include "base/log.hpp"
#include "desktop/window_appearance.hpp"
#include "desktop/window_table.hpp"

namespace vrix::desktop {

void quit_on_user_close(shell::Application& app, shell::Window& window, std::shared_ptr<ProgramCloseFlag> flag) {
  // The handler stays with the window, so it holds the application weakly rather than keeping it
  // alive.
  std::weak_ptr<shell::Application> weak = app.weak_from_this();
  window.on_event([weak, flag](const shell::WindowEvent& e) {
    // A desktop that closes a window without a close request first ends the program's close here,
    // so that the flag is not left set for the next window of the label.
    if (e.kind == shell::WindowEventKind::destroyed) flag->program_close.store(false);
    if (e.kind != shell::WindowEventKind::close_requested) return;
    // Reading and clearing in one step makes a mark count for one close request only.
    if (flag->program_close.exchange(false)) return;
    if (auto a = weak.lock()) a->request_exit(0);
  });
}

void close_as_program(shell::Application& app, const std::string& label, const std::shared_ptr<ProgramCloseFlag>& flag) {
  // The mark must be in place before `close` raises the request. Unarmed, no handler would consume
  // it, and it would later pass a user's close off as the program's.
  if (flag && flag->armed.load()) flag->program_close.store(true);
  if (auto w = app.window(label)) (void)w->close();
}


void apply_intro_blur(shell::Window& window, bool enabled) {
  auto r = window.update_style({.backdrop = shell::Backdrop{}});
  // Runs only after the clearing succeeded, so `r` keeps the first failure for the log.
  if (r && enabled) r = window.update_style({.backdrop = kIntroBackdrop});
  if (!r) log::warn("app_lib::onboarding", "Intro blur ({}) failed: {}", enabled, r.error());
}

shell::WindowOptions permissions_window_options() { return window_options(kPermissionsWindow); }

void finish_onboarding_window(shell::Application& app, shell::Window& window, std::shared_ptr<ProgramCloseFlag> flag) {
  set_window_light_background(window);
  quit_on_user_close(app, window, std::move(flag));
}

asio::awaitable<Result<json::Text>> open_permissions_window(CommandContext& ctx) {
  co_return co_await open_onboarding_window<PermissionsWindowCloseFlag>(ctx, permissions_window_options());
}

Result<json::Text> close_permissions_window(CommandContext& ctx) {
  return close_onboarding_window<PermissionsWindowCloseFlag>(ctx, kPermissionsWindow);
}

}  // namespace vrix::desktop
