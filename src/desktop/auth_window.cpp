#include "desktop/auth_window.hpp"

#include "base/log.hpp"
#include "base/async/resumer.hpp"
#include "desktop/window_appearance.hpp"

namespace vrix::desktop {

namespace {

// Runs `f` on the main thread and resumes the caller on its executor with the result.
template <class F>
asio::awaitable<Result<void>> on_main_thread(shell::Application& app, F f) {
  // Named, not a temporary: GCC 12 destroys temporaries of a co_await expression twice.
  auto initiate = [&app, f = std::move(f)](auto handler) mutable {
        using Resume = decltype(async::resumer(std::move(handler)));
        auto resume = std::make_shared<Resume>(async::resumer(std::move(handler)));
        bool posted = app.main_thread().post([resume, f = std::move(f)]() mutable { (*resume)(Result<void>(f())); });
        if (!posted) (*resume)(Result<void>(fail("the event loop has ended")));
      };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<void>)>(std::move(initiate),
                                                                                          asio::use_awaitable);
}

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
  auto& app = ctx.app();
  auto show_or_build = [&app]() -> Result<void> {
    if (auto w = app.window("auth")) {
      (void)w->show();
      (void)w->set_focus();
      return {};
    }
    auto created = app.windows().create(auth_window_options());
    if (!created) return fail(created.error());
    set_window_light_background(**created);
    attach_close_handling(app, *created);
    return {};
  };
  auto r = co_await on_main_thread(app, std::move(show_or_build));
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
