#include "desktop/update_window.hpp"

#include "desktop/open_or_focus.hpp"

#include "base/log.hpp"

namespace vrix::desktop {

shell::WindowOptions update_window_options() {
  shell::WindowOptions w;
  w.label = kUpdateWindowLabel;
  w.url = "index.html";
  w.initial_script = "window.location.hash = '#/update';";
  w.title = "Update Available";
  w.width = 560;
  w.height = 680;
  w.center = true;
  w.resizable = true;
  w.visible = false;  // only `show_update_window` puts it on screen
  w.decorations = true;
  w.transparent = false;
  w.content_protected = true;
  return w;
}

namespace {

// Main thread: the flag, and the close handling that tells the program's closes from the user's.
void finish_update_window(shell::Application& app, shell::Window& window) {
  (void)window.set_native_property("min_size", json::Value::array({480, 560}));
  app.state().manage(std::make_shared<UpdateWindowCloseFlag>());
  auto flag = app.state().get<UpdateWindowCloseFlag>();
  std::weak_ptr<shell::Application> weak = app.shared_from_this();
  window.on_event([weak, flag](const shell::WindowEvent& e) {
    // A desktop that closes a window without a close request first ends the program's close here.
    if (e.kind == shell::WindowEventKind::destroyed) flag->program_close.store(false);
    if (e.kind != shell::WindowEventKind::close_requested) return;
    if (flag->program_close.exchange(false)) return;
    if (auto app = weak.lock()) app->request_exit(0);
  });
}

}  // namespace

asio::awaitable<Result<json::Text>> open_update_window(CommandContext& ctx) {
  auto setup = [](shell::Application& app, const std::shared_ptr<shell::Window>& window) { finish_update_window(app, *window); };
  auto built = co_await open_or_focus_from_task(ctx.app_handle(), update_window_options(), std::move(setup));
  if (!built) co_return fail(built.error());
  co_return json::Text::null();
}

Result<json::Text> show_update_window(CommandContext& ctx) {
  show_and_focus(ctx.app(), kUpdateWindowLabel);
  return json::Text::null();
}

Result<json::Text> close_update_window(CommandContext& ctx) {
  if (auto flag = ctx.app().state().get<UpdateWindowCloseFlag>()) flag->program_close.store(true);
  if (auto w = ctx.app().window(kUpdateWindowLabel)) (void)w->close();
  return json::Text::null();
}

}  // namespace vrix::desktop
