#include "desktop/window_visibility.hpp"

#include <stdexcept>

namespace vrix::desktop {

void clear_screen_watch_before_hiding(shell::Application& app, const std::string& label) {
  app.state().get<BeforeHidingWindow>()->run(app, label);
}

void hide_window(shell::Application& app, const std::string& label) {
  clear_screen_watch_before_hiding(app, label);
  try {
    app.main_thread().call([&app, &label] {
      if (auto w = app.windows().find(label)) (void)w->hide();
    });
  } catch (const std::runtime_error&) {
    // The event loop has ended: there is no window left to hide.
  }
}

bool is_window_visible(shell::Application& app, const std::string& label) {
  auto w = app.windows().find(label);
  return w && w->is_visible();
}

asio::awaitable<bool> query_window_visible(shell::Application& app_ref, std::string label) {
  // A plain pointer: a task that asks (the screen watch) must not keep the application alive.
  shell::Application* app = &app_ref;
  auto ask = [app, label = std::move(label)] { return is_window_visible(*app, label); };
  bool visible = false;
  try {
    visible = co_await app->main_thread().run(std::move(ask));
  } catch (const std::runtime_error&) {
    // The event loop has ended: no window is visible any more.
  }
  co_return visible;
}

}  // namespace vrix::desktop
