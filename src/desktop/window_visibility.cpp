#include "desktop/window_visibility.hpp"

#include <stdexcept>

#include "capture/screen_watch_state.hpp"

namespace vrix::desktop {

void clear_screen_watch_before_hiding(shell::Application& app, const std::string& label) {
  if (label != kInputWindow) return;
  if (auto watch = app.state().get<capture::ScreenWatchState>()) {
    if (auto fields = watch->lock()) (*fields)->clear_watch();
  }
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
  shell::Application* app = &app_ref;
  if (app->main_thread().is_current()) co_return is_window_visible(*app, label);
  // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
  auto ask = [app, label = std::move(label)](auto handler) {
    using H = decltype(handler);
    auto h = std::make_shared<H>(std::move(handler));
    auto answer = [h](bool visible) {
      auto ex = asio::get_associated_executor(*h);
      asio::post(ex, [h, visible]() mutable { std::move (*h)(visible); });
    };
    if (!app->main_thread().post([app, label, answer] { answer(is_window_visible(*app, label)); })) answer(false);
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(std::move(ask), asio::use_awaitable);
}

}  // namespace vrix::desktop
