#include "run_events.hpp"

#include <array>
#include <thread>

#include "desktop/cursor_private.hpp"
#include "desktop/window_appearance.hpp"
#include "desktop/window_table.hpp"
#include "base/async/asio.hpp"
#include "base/async/clock_wait.hpp"
#include "plugins/deep_link.hpp"
#include "realtime/mic_capture.hpp"
#include "realtime/reading_follow_state.hpp"
#include "training/training_speech.hpp"

namespace vrix {

namespace {

void stop_reading_follow(shell::Application& app) {
  // On the exit path, which also follows a start that failed before the state was registered.
  auto state = app.state().get_if_registered<realtime::ReadingFollowState>();
  if (!state) return;
  std::optional<realtime::ReadingFollowSession> session;
  {
    auto locked = state->lock();
    if (!locked) return;
    session = std::exchange(**locked, std::nullopt);
  }
  if (session) realtime::stop_reading_follow_session(*session);
}

void bring_forward(const std::shared_ptr<shell::Window>& w) {
  (void)w->show();
  (void)w->set_focus();
}

}  // namespace

void on_run_event(shell::Application& app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::exit_requested:
      // The system pointer must never stay hidden behind an ended program.
      desktop::shutdown_private_cursor(app);
      break;
    case shell::RunEventKind::exit:
      desktop::shutdown_private_cursor(app);
      // No session lock is held while waiting: each session is taken out first.
      stop_reading_follow(app);
      training::shutdown_training_speech(app);
      realtime::join_mic_captures(app);
      break;
    case shell::RunEventKind::reopen:
      // The first onboarding window still open comes forward, otherwise the bar.
      for (const char* label : desktop::window_labels(desktop::WindowRole::onboarding)) {
        if (auto w = app.window(label)) {
          bring_forward(w);
          return;
        }
      }
      if (auto main = app.window(desktop::kMainWindow)) bring_forward(main);
      break;
    case shell::RunEventKind::ready:
      break;
  }
}

void on_second_instance(shell::Application& app, const std::vector<std::string>& args, const std::string&) {
  // On Linux the browser's sign-in link arrives as a later launch's argument.
  if (auto* deep_links = app.plugin<plugins::DeepLinkPlugin>()) deep_links->deliver(args);
  std::weak_ptr<shell::Application> weak = app.weak_from_this();
  (void)app.main_thread().post([weak] {
    auto a = weak.lock();
    if (!a) return;
    for (const char* label : desktop::window_labels(desktop::WindowRole::onboarding))
      if (a->window(label)) return;
    if (auto main = a->window(desktop::kMainWindow)) bring_forward(main);
  });
}

std::function<void(const shell::WindowEvent&)> on_main_window_event(shell::Application& app,
                                                                   const std::shared_ptr<shell::Window>& main) {
  return desktop::on_panel_window_event(main, app, desktop::kMainWindow);
}

void restyle_main_window(shell::Application& app) {
  if (auto main = app.window(desktop::kMainWindow)) desktop::make_window_transparent(*main);
  desktop::reapply_panel_space_behavior(app, desktop::kMainWindow);
}

void schedule_main_window_restyle(shell::Application& app, std::chrono::milliseconds delay) {
  // A wait of the runtime rather than a thread of its own: nothing outlives the application's exit.
  // Measured on the platform's clock, which tests move by hand.
  std::weak_ptr<shell::Application> weak = app.weak_from_this();
  async::call_after(*app.platform().clock, app.runtime().executor(), delay, [weak] {
    auto a = weak.lock();
    if (!a) return;
    (void)a->main_thread().post([weak] {
      if (auto b = weak.lock()) restyle_main_window(*b);
    });
  });
}

}  // namespace vrix
