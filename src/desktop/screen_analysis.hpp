#pragma once
// The "analyse the screen" request of the context shortcut. The shortcut sets the application's
// flag (a registered state), then opens the Ask window and nudges its page with "ask:analyze-screen"; the page takes the
// flag when it starts and on each nudge, so a press is served exactly once whether the window
// already listened or was only being built. Presses before a take count as one.
#include <atomic>
#include <memory>

#include "base/async/asio.hpp"
#include "page_events.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

inline constexpr PageEvent<> kAnalyzeScreenEvent{"ask:analyze-screen"};

// The flag, registered by the setup step. Sequentially consistent: the shortcut's set and a
// command's take never both miss one request.
struct PendingScreenAnalysis {
  std::atomic<bool> pending{false};
};

// Sets the flag (any thread).
void set_pending_screen_analysis(shell::Application& app);
// Answers the flag and clears it in one step (any thread).
bool take_pending_screen_analysis(shell::Application& app);

// The context shortcut's task: shows the Ask window, then sends it "ask:analyze-screen" whatever
// the outcome; a failed show is logged as the shortcut's failure.
asio::awaitable<void> request_screen_analysis(std::shared_ptr<shell::Application> app);

}  // namespace vrix::desktop
