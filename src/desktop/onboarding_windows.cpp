#include "desktop/onboarding_windows.hpp"

#include "base/log.hpp"
#include "desktop/window_appearance.hpp"

namespace vrix::desktop {

void quit_on_user_close(shell::Application& app, shell::Window& window, std::shared_ptr<ProgramCloseFlag> flag) {
  std::weak_ptr<shell::Application> weak = app.weak_from_this();
  window.on_event([weak, flag](const shell::WindowEvent& e) {
    // A desktop that closes a window without a close request first ends the program's close here,
    // so that the flag is not left set for the next window of the label.
    if (e.kind == shell::WindowEventKind::destroyed) flag->program_close.store(false);
    if (e.kind != shell::WindowEventKind::close_requested) return;
    if (flag->program_close.exchange(false)) return;
    if (auto a = weak.lock()) a->request_exit(0);
  });
}

void close_as_program(shell::Application& app, const std::string& label, const std::shared_ptr<ProgramCloseFlag>& flag) {
  if (flag && flag->armed.load()) flag->program_close.store(true);
  if (auto w = app.window(label)) (void)w->close();
}

json::Value intro_vibrancy() { return json::Value::parse(R"({"material":13,"state":1,"radius":0})"); }

void apply_intro_blur(shell::Window& window, bool enabled) {
  auto r = window.set_native_property(kVibrancyKey, json::Value());
  if (r && enabled) r = window.set_native_property(kVibrancyKey, intro_vibrancy());
  if (!r) log::warn("app_lib::onboarding", "Intro blur ({}) failed: {}", enabled, r.error());
}

shell::WindowOptions permissions_window_options() {
  shell::WindowOptions w;
  w.label = "permissions";
  w.url = "index.html";
  w.initial_script = "window.location.hash = '#/permissions';";
  w.title = "Permissions";
  w.width = 640;
  w.height = 720;
  w.center = true;
  w.resizable = true;
  w.content_protected = true;
  return w;
}

void finish_onboarding_window(shell::Application& app, shell::Window& window, std::shared_ptr<ProgramCloseFlag> flag) {
  set_window_light_background(window);
  quit_on_user_close(app, window, std::move(flag));
}

asio::awaitable<Result<json::Text>> open_permissions_window(CommandContext& ctx) {
  auto min_size = [](shell::Application&, const std::shared_ptr<shell::Window>& window) {
    (void)window->set_native_property("min_size", json::Value::array({480, 560}));
  };
  co_return co_await open_onboarding_window<PermissionsWindowCloseFlag>(ctx, permissions_window_options(), min_size);
}

Result<json::Text> close_permissions_window(CommandContext& ctx) {
  return close_onboarding_window<PermissionsWindowCloseFlag>(ctx, "permissions");
}

}  // namespace vrix::desktop
