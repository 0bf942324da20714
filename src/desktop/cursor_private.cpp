/*
 * Connects the platform's private cursor to the application. The cursor reports through
 * `on_cursor_private_changed`, which finds the application through the process-wide handle,
 * updates `CursorPrivateState` and emits the copy to the pages. Toggles are posted to the main
 * thread, and their outcome returns to the waiting coroutine through a one-slot channel.
 */
#include "desktop/cursor_private.hpp"

#include "base/async/channel.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "cursor/private_cursor.hpp"
#include "desktop/cursor_app_handle.hpp"

namespace vrix::desktop {

namespace {

constexpr const char* kNativeTarget = "app_lib::cursor_private::native";
constexpr const char* kEventLoopEnded = "the event loop has ended";

std::shared_ptr<platform::PrivateCursor> cursor_of(shell::Application& app) {
  return app.platform().private_cursor;
}

}  // namespace

Result<CursorPrivateStatus> read_cursor_private_state(shell::Application& app) {
  auto state = app.state().get<CursorPrivateState>();
  auto locked = VRIX_TRY(state->lock());
  return *locked;
}

json::Record cursor_private_status_to_json(const CursorPrivateStatus& status) { return record_to_json(status); }

void on_cursor_private_changed(bool enabled, bool supported, const char* error) {
  auto app = cursor_app_handle();
  if (!app) return;
  std::optional<std::string> text;
  if (error) {
    text = text::to_valid_utf8(error);
    log::warn(kNativeTarget, "Private cursor: {}", *text);
  }
  auto state = app->state().get<CursorPrivateState>();
  CursorPrivateStatus copy;
  {
    auto locked = state->lock();
    // If the lock cannot be had the whole report is dropped: no new revision and no event.
    if (!locked) return;
    auto& s = **locked;
    s.enabled = enabled;
    s.supported = supported;
    // Assigned even when empty, so a report without an error clears the text of an earlier one.
    s.error = std::move(text);
    s.revision += 1;
    copy = s;
  }
  // After unlocking: a page's handler may read the state again.
  app->events().emit(kCursorPrivateChanged(copy));
}

void init_private_cursor(shell::Application& app) {
  if (auto cursor = cursor_of(app)) cursor->init(&on_cursor_private_changed);
}

void shutdown_private_cursor(shell::Application& app) {
  if (auto cursor = cursor_of(app)) cursor->shutdown();
}

asio::awaitable<Result<CursorPrivateStatus>> toggle_private_cursor_on_main(std::shared_ptr<shell::Application> app) {
  auto channel = async::make_channel<Result<CursorPrivateStatus>>(1);
  auto rx = std::move(channel.second);
  // A weak handle keeps a queued closure from prolonging the application's life. If the
  // application is gone when the closure runs, it sends nothing, and the waiting side sees the
  // channel close.
  std::weak_ptr<shell::Application> weak = app;
  // The closure holds the only sender: a closure the loop drops unrun closes the channel.
  const bool posted = app->main_thread().post([weak, tx = std::move(channel.first)] {
    auto a = weak.lock();
    if (!a) return;
    // Without a cursor service the toggle is skipped but the state is still read and sent, so the
    // caller gets the unchanged status rather than an error.
    if (auto cursor = cursor_of(*a)) cursor->toggle();
    (void)tx.try_send(read_cursor_private_state(*a));
  });
  if (!posted) co_return fail(kEventLoopEnded);
  auto answer = co_await rx.recv();
  if (!answer) co_return fail("channel closed");
  co_return std::move(*answer);
}

asio::awaitable<void> cursor_private_shortcut_action(std::shared_ptr<shell::Application> app) {
  auto toggling = toggle_private_cursor_on_main(std::move(app));
  auto r = co_await std::move(toggling);
  if (!r) log::warn("app_lib::shortcuts", "Private cursor shortcut failed: {}", r.error());
}

}  // namespace vrix::desktop
