#include "run_events.hpp"

#include <array>
#include <thread>

#include "desktop/window_appearance.hpp"
#include "plugins/deep_link.hpp"
#include "realtime/reading_follow_state.hpp"
#include "training/training_speech_state.hpp"

namespace vrix {

namespace {

void stop_reading_follow(shell::Application& app) {
  auto state = app.state().get<ReadingFollowState>();
  if (!state) return;
  std::optional<ReadingFollowSession> session;
  {
    auto locked = state->lock();
    if (!locked) return;
    session = std::exchange(**locked, std::nullopt);
  }
  if (session) stop_reading_follow_session(*session);
}

void stop_training_speech(shell::Application& app) {
  auto state = training_speech_state(app);
  if (!state) return;
  std::optional<ActiveTrainingSpeech> session;
  {
    auto locked = state->lock();
    if (!locked) return;
    session = std::exchange(**locked, std::nullopt);
  }
  if (session) (void)stop_training_speech_session(*session);
}

void bring_forward(const std::shared_ptr<shell::Window>& w) {
  (void)w->show();
  (void)w->set_focus();
}

}  // namespace

void on_run_event(shell::Application& app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::exit_requested:
      break;
    case shell::RunEventKind::exit:
      // No session lock is held while waiting: each session is taken out first.
      stop_reading_follow(app);
      stop_training_speech(app);
      break;
    case shell::RunEventKind::reopen:
      for (const char* label : {"auth", "permissions", "update", "main"}) {
        if (auto w = app.window(label)) {
          bring_forward(w);
          break;
        }
      }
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
    for (const char* label : {"auth", "permissions", "update"})
      if (a->window(label)) return;
    if (auto main = a->window("main")) bring_forward(main);
  });
}

std::function<void(const shell::WindowEvent&)> on_main_window_event(shell::Application& app,
                                                                   const std::shared_ptr<shell::Window>& main) {
  return desktop::on_panel_window_event(main, app, "main");
}

void restyle_main_window(shell::Application& app) {
  if (auto main = app.window("main")) desktop::make_window_transparent(*main);
  desktop::reapply_panel_space_behavior(app, "main");
}

void delayed_main_window_restyle(std::weak_ptr<shell::Application> weak, std::chrono::milliseconds delay) {
  // sleep_for resumes after a signal for the time that is left.
  std::this_thread::sleep_for(delay);
  auto app = weak.lock();
  if (!app) return;
  (void)app->main_thread().post([weak] {
    if (auto a = weak.lock()) restyle_main_window(*a);
  });
}

}  // namespace vrix
