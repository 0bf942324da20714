#include "setup.hpp"

#include <thread>

#include "account/service_api.hpp"
#include "account/settings.hpp"
#include "account/sign_in.hpp"
#include "account/sign_out.hpp"
#include "account/token_store.hpp"
#include "base/log.hpp"
#include "capture/screen_capture.hpp"
#include "capture/screen_watch.hpp"
#include "capture/screen_watch_state.hpp"
#include "databases.hpp"
#include "desktop/auth_window.hpp"
#include "desktop/cursor_app_handle.hpp"
#include "desktop/cursor_private.hpp"
#include "desktop/cursor_private_state.hpp"
#include "desktop/desktop_states.hpp"
#include "desktop/dock_preferences.hpp"
#include "desktop/notch.hpp"
#include "desktop/onboarding_windows.hpp"
#include "desktop/signed_out_shape.hpp"
#include "desktop/screen_analysis.hpp"
#include "desktop/shortcuts.hpp"
#include "desktop/update_window.hpp"
#include "desktop/window_appearance.hpp"
#include "desktop/window_placement.hpp"
#include "desktop/window_table.hpp"
#include "desktop/window_visibility.hpp"
#include "plugins/global_shortcut.hpp"
#include "plugins/log.hpp"
#include "realtime/audio_check/audio_check.hpp"
#include "realtime/listen_context.hpp"
#include "realtime/realtime_state.hpp"
#include "realtime/reading_follow_state.hpp"
#include "run_events.hpp"
#include "training/training_speech_state.hpp"
#include "usage_outbox/worker.hpp"

namespace vrix {

namespace {

// Registers each object in turn; a type registered before stops the setup step naming it.
template <class... T>
Result<void> manage(shell::Application& app, std::shared_ptr<T>... objects) {
  Result<void> r;
  ((r = app.state().manage<T>(std::move(objects))) && ...);
  return r;
}

// Opens one database, registers its shared state and hands the error back otherwise.
template <class Db>
Result<void> open_and_manage(shell::Application& app,
                             Result<std::shared_ptr<Db>> (*open)(const Config&, std::string_view)) {
  auto db = VRIX_TRY(open(app.environment(), app.config().identifier));
  return manage(app, std::move(db));
}

// How long a sign-in state read waits for the keychain: the tuned limit when one is set.
std::chrono::milliseconds keychain_load_limit(shell::Application& app) {
  return app.tuning().get<account::AccountLimits>().keychain_load;
}

void register_default_shortcuts(shell::Application& app) {
  auto settings = account::load_app_settings(app);
  if (!settings) return;  // no store, no shortcuts; not worth a log line
  auto map = app.state().get<desktop::ShortcutMap>();
  auto hide = app.state().get<desktop::HideState>();
  for (const auto& field : account::shortcut_fields()) {
    const std::string& accelerator = settings->shortcuts.*field.member;
    if (auto r = desktop::register_shortcut(app, *map, hide, field.action, accelerator); !r)
      log::warn("app_lib::shortcuts", "Failed to register default shortcut '{}' ({}): {}", field.action, accelerator,
                r.error());
  }
}

void set_up_main_window(shell::Application& app) {
  auto main = app.window(desktop::kMainWindow);
  if (!main) return;
  desktop::make_window_transparent(*main);
  // Accessory while the window becomes a panel; the Dock preference decides again once it shows.
  (void)app.desktop().set_activation_policy(shell::ActivationPolicy::accessory);
  desktop::make_overlay_panel(app, main);
  (void)main->show();
  desktop::apply_dock_policy(app);
  // Through the event-loop queue, so the handler takes effect once the setup step has returned.
  std::weak_ptr<shell::Window> weak_main = main;
  std::weak_ptr<shell::Application> weak_app = app.weak_from_this();
  (void)app.main_thread().post([weak_main, weak_app] {
    auto w = weak_main.lock();
    auto a = weak_app.lock();
    if (!w || !a) return;
    w->on_event(on_main_window_event(*a, w));
    // The windows placed by the bar go with it, and stay inside its screen's work area.
    desktop::follow_placement_changes(*a, w);
  });
  schedule_main_window_restyle(app, kMainWindowRestyleDelay);
}

}  // namespace

Result<void> setup_app(shell::Application& app) {
  // The setup step's own plug-ins first: the shortcuts registered further down go through the
  // global-shortcut plug-in, and every later step may log through the page log.
  VRIX_TRY(app.register_plugin(std::make_unique<plugins::GlobalShortcutPlugin>()));
  VRIX_TRY(app.register_plugin(std::make_unique<plugins::LogPlugin>()));

  // The audio check's, reading-follow's, training speech's and private cursor's states; the
  // cursor's is read by the next step.
  if (auto r = manage(app,
                      std::make_shared<realtime::AudioCheckState>(),
                      std::make_shared<realtime::ReadingFollowState>(),
                      std::make_shared<training::TrainingSpeechState>(),
                      std::make_shared<desktop::CursorPrivateState>());
      !r)
    return r;

  // The private cursor's way back to the pages; it reads its state registered just above.
  desktop::fill_cursor_app_handle(app.shared_from_this());
  // Posted from the main thread, so it runs at once: the cursor publishes before the next step.
  std::weak_ptr<shell::Application> weak_app = app.weak_from_this();
  auto init_cursor = [weak_app] {
    if (auto a = weak_app.lock()) desktop::init_private_cursor(*a);
  };
  if (app.main_thread().is_current()) init_cursor();
  else (void)app.main_thread().post(init_cursor);

  // The listen session's, the screen watch's and the sign-in's states; the deep links below read the
  // token cache and the code guard.
  if (auto r = manage(app,
                      std::make_shared<realtime::RealtimeState>(),
                      std::make_shared<realtime::ListenContextStore>(),
                      std::make_shared<capture::ScreenWatchState>(),
                      std::make_shared<desktop::BeforeHidingWindow>(desktop::BeforeHidingWindow{capture::clear_watch_before_hiding}),
                      std::make_shared<account::AuthTokenCache>(keychain_load_limit(app)),
                      std::make_shared<account::DeepLinkCodeGuard>(app.platform().clock),
                      std::make_shared<account::SignedOutWindows>(
                          account::SignedOutWindows{desktop::put_windows_in_signed_out_shape}));
      !r)
    return r;

  // The four databases in a fixed order, each registered before the next is opened: an open that
  // fails ends the start-up, and the order decides which files exist by then.
  VRIX_TRY(open_and_manage(app, notes::open_notes_db));
  VRIX_TRY(open_and_manage(app, open_resume_db));
  VRIX_TRY(open_and_manage(app, open_conversations_db));
  VRIX_TRY(open_and_manage(app, open_usage_outbox_db));

  // Background workers that live as long as the process: the usage-outbox worker needs its database.
  usage_outbox::start_usage_outbox_worker(app);

  // The docking, dragging, overlay, shortcut and hiding states, which the shortcuts and the main
  // window below act on.
  if (auto r = manage(app, std::make_shared<desktop::DockState>(), std::make_shared<desktop::HudDragState>(),
                      std::make_shared<desktop::OverlayMemory>(), std::make_shared<desktop::ShortcutMap>(),
                      std::make_shared<desktop::HideState>(), std::make_shared<desktop::DockListening>(),
                      std::make_shared<desktop::PendingScreenAnalysis>());
      !r)
    return r;
  // States that later steps use but do not create, so that no two of them can race to create one:
  // the screen captures' frame pipelines and the onboarding windows' close flags.
  if (auto r = manage(app, std::make_shared<capture::FramePipelines>(), std::make_shared<desktop::AuthWindowCloseFlag>(),
                      std::make_shared<desktop::PermissionsWindowCloseFlag>(),
                      std::make_shared<desktop::UpdateWindowCloseFlag>());
      !r)
    return r;

  // The ten global shortcuts of the stored settings, now that what they act on exists.
  register_default_shortcuts(app);

  // Opened links (the sign-in deep links), once the token cache and the code guard are there.
  account::listen_for_auth_deep_links(app);

  // The main window: a see-through floating panel, shown.
  set_up_main_window(app);

  // The bar under a camera notch, when a screen has one.
  desktop::create_notch_window_if_needed(app);

  // The Dock preferences last, so the stored icon and policy win over the defaults the windows
  // above were made with; posted from the main thread, so it runs at once.
  auto reapply = [weak_app] {
    if (auto a = weak_app.lock()) desktop::reapply_dock_preferences(*a);
  };
  if (app.main_thread().is_current()) reapply();
  else (void)app.main_thread().post(reapply);

  return {};
}

}  // namespace vrix
