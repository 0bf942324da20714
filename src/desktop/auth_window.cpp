#include "desktop/auth_window.hpp"

#include "base/log.hpp"
#include "desktop/open_or_focus.hpp"
#include "desktop/window_appearance.hpp"

namespace vrix::desktop {

namespace {

void attach_close_handling(shell::Application& app, const std::shared_ptr<shell::Window>& window) {
  app.state().manage(std::make_shared<AuthWindowCloseFlag>());
  auto flag = app.state().get<AuthWindowCloseFlag>();
  std::weak_ptr<shell::Application> weak_app = app.weak_from_this();
  window->on_event([flag, weak_app](const shell::WindowEvent& e) {
    if (e.kind == shell::WindowEventKind::close_requested) {
      if (!flag->closing_by_program.exchange(false))
        if (auto a = weak_app.lock()) a->request_exit(0);
    } else if (e.kind == shell::WindowEventKind::destroyed) {
      // A close that did not pass through a close request must not leave the flag set for the
      // next sign-in window.
      flag->closing_by_program = false;
    }
  });
}

}  // namespace

shell::WindowOptions auth_window_options() {
  shell::WindowOptions w;
  w.label = "auth";
  w.url = "index.html";
  w.initial_script = "window.location.hash = '#/auth';";
  w.title = "Sign in";
  w.width = 440;
  w.height = 480;
  w.center = true;
  return w;
}

asio::awaitable<Result<json::Text>> open_auth_window(CommandContext& ctx) {
  auto setup = [](shell::Application& app, const std::shared_ptr<shell::Window>& window) {
    set_window_light_background(*window);
    attach_close_handling(app, window);
  };
  auto r = co_await open_or_focus_from_task(ctx.app_handle(), auth_window_options(), std::move(setup));
  if (!r) co_return fail(r.error());
  co_return json::Text::null();
}

Result<json::Text> close_auth_window(CommandContext& ctx) {
  auto& app = ctx.app();
  app.main_thread().call([&app] {
    if (auto flag = app.state().get<AuthWindowCloseFlag>()) flag->closing_by_program = true;
    if (auto w = app.window("auth")) (void)w->close();
  });
  return json::Text::null();
}

}  // namespace vrix::desktop
