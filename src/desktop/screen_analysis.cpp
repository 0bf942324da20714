/*
 * Turns a press of the context shortcut into an atomic flag plus a window-opening task. Reading
 * and clearing the flag is a single exchange, so of two concurrent takers only one gets true.
 */
#include "desktop/screen_analysis.hpp"

#include <atomic>

#include "desktop/dockable_windows.hpp"
#include "desktop/shortcuts.hpp"
#include "desktop/window_visibility.hpp"

namespace vrix::desktop {

void set_pending_screen_analysis(shell::Application& app) {
  (void)app.state().get<PendingScreenAnalysis>()->pending.exchange(true);
}

bool take_pending_screen_analysis(shell::Application& app) {
  return app.state().get<PendingScreenAnalysis>()->pending.exchange(false);
}

asio::awaitable<void> request_screen_analysis(std::shared_ptr<shell::Application> app) {
  // The result is kept rather than returned on failure, so the event is still sent and the log
  // line comes last.
  auto showing = show_input_window(app, app->state().get<DockState>());
  Result<void> shown = co_await std::move(showing);
  app->events().emit_to(kInputWindow, kAnalyzeScreenEvent());
  log_shortcut_action_failure("context", shown);
}

}  // namespace vrix::desktop
