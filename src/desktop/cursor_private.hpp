#pragma once
// The private cursor seen from the application: the module's reports kept in `CursorPrivateState`
// and announced to every page ("cursor-private:changed"), the toggle that commands and the global
// shortcut post to the main thread, and the status as the pages read it.
//
// Threads: the module and its change callback live on the main thread. `toggle_private_cursor_on_main`
// is awaited from a runtime task and never touches the module itself; the status it answers is read
// on the main thread right after that toggle, so it holds exactly that toggle's outcome.
#include <memory>

#include "base/async/asio.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "desktop/cursor_private_state.hpp"
#include "page_events.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

inline constexpr PageEvent<CursorPrivateStatus> kCursorPrivateChanged{"cursor-private:changed"};

// A copy of the state taken under its lock, or the poisoned-lock text.
Result<CursorPrivateStatus> read_cursor_private_state(shell::Application& app);

// {"supported", "enabled", "error" (text or null), "revision"}, in this order.
json::Record cursor_private_status_to_json(const CursorPrivateStatus& status);

// The module's change callback (main thread): nothing until the application handle cell is filled;
// an error is logged as "Private cursor: {e}"; the state takes the new values with the next
// revision, and the copy goes to every page once the lock is released.
void on_cursor_private_changed(bool enabled, bool supported, const char* error);

// Main thread: hands the callback to the application's private cursor, which publishes once. Without
// a cursor service the state keeps its start values.
void init_private_cursor(shell::Application& app);
// Main thread: stops the private cursor (both exit events).
void shutdown_private_cursor(shell::Application& app);

// Posts one toggle and its state read to the main thread and awaits them. Fails with the read's
// text, "channel closed" when the event loop dropped the closure unrun, or "the event loop has
// ended" when it took no closure at all.
asio::awaitable<Result<CursorPrivateStatus>> toggle_private_cursor_on_main(std::shared_ptr<shell::Application> app);

// The global shortcut's action: one toggle; a failure is only logged.
asio::awaitable<void> cursor_private_shortcut_action(std::shared_ptr<shell::Application> app);

}  // namespace vrix::desktop
