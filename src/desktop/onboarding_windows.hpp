#pragma once
// What the three onboarding windows ("auth", "permissions", "update") share: closing one by hand ends
// the program, closing one from the program (its step is over) does not. Each window has its flag,
// created the first time the window is finished and kept for the process; it is true while the
// next close of that window is the program's own. The setup step registers the flags; a close
// command before the window was first finished finds its flag unarmed and leaves it as it is.
#include <atomic>
#include <memory>
#include <string>

#include "command.hpp"
#include "desktop/open_or_focus.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

struct ProgramCloseFlag {
  std::atomic<bool> armed{false};
  std::atomic<bool> program_close{false};
};

struct PermissionsWindowCloseFlag : ProgramCloseFlag {};

// The window's flag of type Flag, armed: the window has been finished once.
template <class Flag>
std::shared_ptr<Flag> close_flag(shell::Application& app) {
  auto flag = app.state().get<Flag>();
  flag->armed.store(true);
  return flag;
}

// Main thread: a close request of `window` consumes the flag; found false, the user closed it and
// the program exits with status 0. The close itself goes ahead either way.
void quit_on_user_close(shell::Application& app, shell::Window& window, std::shared_ptr<ProgramCloseFlag> flag);

// Main thread: marks the next close of `label` as the program's (when the flag is armed) and closes
// the window when it is open.
void close_as_program(shell::Application& app, const std::string& label, const std::shared_ptr<ProgramCloseFlag>& flag);

// Main thread: the grey background and the close handling of a new onboarding window.
void finish_onboarding_window(shell::Application& app, shell::Window& window, std::shared_ptr<ProgramCloseFlag> flag);

// The open command of "auth" and "permissions": an open window comes forward; a new one is finished
// with the flag of type Flag before it is first shown.
template <class Flag>
asio::awaitable<Result<json::Text>> open_onboarding_window(CommandContext& ctx, shell::WindowOptions options, WindowSetup also = {}) {
  auto setup = [also = std::move(also)](shell::Application& app, const std::shared_ptr<shell::Window>& window) {
    if (also) also(app, window);
    finish_onboarding_window(app, *window, close_flag<Flag>(app));
  };
  VRIX_CO_TRY_VOID(co_await open_or_focus_from_task(ctx.app_handle(), std::move(options), std::move(setup)));
  co_return json::Text::null();
}

// The close command of the three.
template <class Flag>
Result<json::Text> close_onboarding_window(CommandContext& ctx, const std::string& label) {
  auto& app = ctx.app();
  app.main_thread().call([&app, &label] { close_as_program(app, label, app.state().get<Flag>()); });
  return json::Text::null();
}

// The introduction's blurred backdrop: the HUD window material, always active, square corners.
// Kept by the backends; Linux desktops have no such effect to apply.
inline constexpr shell::Backdrop kIntroBackdrop{shell::BackdropMaterial::hud_window, true, 0};

// Main thread: sets (enabled) or clears the blurred backdrop behind the window's page; applying
// first clears the one in place. A failure is logged.
void apply_intro_blur(shell::Window& window, bool enabled);

shell::WindowOptions permissions_window_options();
asio::awaitable<Result<json::Text>> open_permissions_window(CommandContext& ctx);
Result<json::Text> close_permissions_window(CommandContext& ctx);

}  // namespace vrix::desktop
