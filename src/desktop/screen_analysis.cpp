#include "desktop/screen_analysis.hpp"

#include <atomic>

#include "desktop/dockable_windows.hpp"
#include "desktop/shortcuts.hpp"
#include "desktop/window_visibility.hpp"

namespace vrix::desktop {

namespace {
// Sequentially consistent: the shortcut's set and a command's take never both miss one request.
std::atomic<bool> pending_screen_analysis{false};
}  // namespace

void set_pending_screen_analysis() { (void)pending_screen_analysis.exchange(true); }

bool take_pending_screen_analysis() { return pending_screen_analysis.exchange(false); }

asio::awaitable<void> request_screen_analysis(std::shared_ptr<shell::Application> app) {
  Result<void> shown = fail("the docking state is not registered");
  if (auto dock = app->state().get<DockState>()) {
    auto showing = show_input_window(app, std::move(dock));
    shown = co_await std::move(showing);
  }
  app->events().emit_to(kInputWindow, kAnalyzeScreenEvent, json::Text::null());
  log_shortcut_action_failure("context", shown);
}

}  // namespace vrix::desktop
