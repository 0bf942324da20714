#pragma once
// Hiding windows and asking whether one is visible.
//
// Hiding the Ask window "input" also clears the screen watch, so that nothing captured while it
// was shown outlives it. The screen watch is the capture's: it registers that step as the
// `BeforeHidingWindow` hook, and the desktop only calls the hook (so the capture depends on the
// desktop's windows, never the other way round).
#include <functional>
#include <memory>
#include <string>

#include "desktop/window_table.hpp"
#include "shell/application.hpp"
#include "base/async/asio.hpp"

namespace vrix::desktop {

// What runs before the program hides a window, with the window's label: the screen watch's reset.
struct BeforeHidingWindow {
  std::function<void(shell::Application&, const std::string& label)> run;
};

// Before a window hides: runs the registered `BeforeHidingWindow` (for "input", the screen watch is
// cleared unless its lock is poisoned; other labels: nothing). For callers that hide windows
// themselves.
void clear_screen_watch_before_hiding(shell::Application& app, const std::string& label);

// Hides the window `label` when it exists (a failure to hide is ignored). For "input" it first
// clears the screen watch, unless its state is not registered or its lock is poisoned. Callable
// from any thread: the window work runs on the main thread, waiting for it when called elsewhere.
void hide_window(shell::Application& app, const std::string& label);

// True only when the window exists and says it is visible; a missing window or a failed query is
// hidden. Main thread only.
bool is_window_visible(shell::Application& app, const std::string& label);

// The same question from a task on the asynchronous runtime: asked on the main thread, awaited
// without holding a worker. Hidden when the event loop has ended. The task must belong to `app`'s
// runtime (which the application outlives).
asio::awaitable<bool> query_window_visible(shell::Application& app, std::string label);

}  // namespace vrix::desktop
