/*
 * Binds accelerators to actions and turns presses into window work or page events. A registered
 * handler reaches shortcut_event_handler with its action id; that function hides windows and emits
 * directly, and starts the openers as runtime tasks. The window toggles ask for the window's
 * present visibility to choose between closing and opening, while the hide action relies on a
 * stored flag. ShortcutMap records the accelerator in force for an action, and register_shortcut
 * changes it last, after the plug-in has accepted the change.
 */
#include "desktop/shortcuts.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/cursor_private.hpp"
#include "desktop/dockable_windows.hpp"
#include "desktop/docking.hpp"
#include "desktop/overlay_panels.hpp"
#include "desktop/screen_analysis.hpp"
#include "desktop/window_visibility.hpp"
#include "plugins/global_shortcut.hpp"

namespace vrix::desktop {

namespace {

constexpr const char* kTarget = "app_lib::shortcuts";

// Closes the docked window when it is visible, else starts its opener.
void toggle_docked(shell::Application& app, const char* type, const char* label,
                   Result<void> (*hide)(shell::Application&, DockState&),
                   asio::awaitable<void> (*open)(std::shared_ptr<shell::Application>)) {
  // Comes before the visibility test, so the choice below reflects whatever this call changed.
  hide_overlay_panels(app);
  if (is_window_visible(app, label)) {
    log_shortcut_action_failure(type, hide(app, *app.state().get<DockState>()));
    return;
  }
  // The task outlives this call, so it gets shared ownership instead of the reference.
  app.runtime().spawn(open(app.shared_from_this()));
}

// Closes the overlay panel when it is visible (the docked windows it hid come back), else starts
// its opener. The other overlay panels are left alone: opening one hides them itself.
void toggle_overlay(shell::Application& app, const char* type, OverlayKind kind,
                    asio::awaitable<void> (*open)(std::shared_ptr<shell::Application>)) {
  if (is_window_visible(app, std::string(overlay_label(kind)))) {
    log_shortcut_action_failure(
        type, restore_docked_windows(app, kind, *app.state().get<OverlayMemory>(), *app.state().get<DockState>()));
    return;
  }
  app.runtime().spawn(open(app.shared_from_this()));
}

// The lock is held across the platform call, so the flag and the request it stands for change
// together. When the lock fails, neither the flag nor the application is touched.
void toggle_application_visibility(shell::Application& app, HideState& hide) {
  auto locked = hide.lock();
  if (!locked) {
    log::warn(kTarget, "Shortcut 'hide': failed to toggle app visibility: {}", locked.error());
    return;
  }
  // The first star opens the result and the second the guarded value; the reference is valid while
  // `locked` lives.
  bool& hidden = **locked;
  auto r = hidden ? app.desktop().show_application() : app.desktop().hide_application();
  if (!r) log::warn(kTarget, "Shortcut 'hide': failed to toggle app visibility: {}", r.error());
  // Flipped after a failure too: the next press asks for the other direction.
  hidden = !hidden;
}

// Coroutine parameters live in its frame, so the application stays alive across the await. `type`
// is kept as a bare pointer and must outlive the task; the callers pass string literals.
template <class Show>
asio::awaitable<void> open_overlay_from_shortcut(std::shared_ptr<shell::Application> app, const char* type, Show show) {
  auto dock = app->state().get<DockState>();
  auto memory = app->state().get<OverlayMemory>();
  auto opening = show(app, std::move(dock), std::move(memory));
  auto r = co_await std::move(opening);
  log_shortcut_action_failure(type, r);
}

template <class Show>
asio::awaitable<void> open_docked_from_shortcut(std::shared_ptr<shell::Application> app, const char* type, Show show) {
  auto dock = app->state().get<DockState>();
  auto opening = show(app, std::move(dock));
  auto r = co_await std::move(opening);
  log_shortcut_action_failure(type, r);
}

}  // namespace

bool is_shortcut_type(std::string_view type) {
  return std::find(kShortcutTypes.begin(), kShortcutTypes.end(), type) != kShortcutTypes.end();
}

void log_shortcut_action_failure(std::string_view type, const Result<void>& result) {
  if (!result) log::warn(kTarget, "Shortcut '{}' action failed: {}", type, result.error());
}

void emit_background_opacity_delta(shell::Application& app, std::int8_t step) {
  app.events().emit(kAdjustBackgroundOpacityEvent(static_cast<int>(step)));
}

// Not a coroutine itself: it hands back the helper's awaitable, and nothing runs until that is
// spawned or awaited. The plain function gives the toggles one pointer type to take, whatever
// states the opener needs.
asio::awaitable<void> open_listen_from_shortcut(std::shared_ptr<shell::Application> app) {
  return open_docked_from_shortcut(std::move(app), "listen", &show_listen_window);
}
asio::awaitable<void> open_input_from_shortcut(std::shared_ptr<shell::Application> app) {
  return open_docked_from_shortcut(std::move(app), "answer", &show_input_window);
}
asio::awaitable<void> open_panel_from_shortcut(std::shared_ptr<shell::Application> app) {
  return open_overlay_from_shortcut(std::move(app), "panel", &show_panel_window);
}
asio::awaitable<void> open_notes_from_shortcut(std::shared_ptr<shell::Application> app) {
  return open_overlay_from_shortcut(std::move(app), "notes", &show_notes_window);
}

void shortcut_event_handler(shell::Application& app, platform::ShortcutState state, const std::string& type,
                            const std::shared_ptr<HideState>& hide) {
  // Releases arrive here as well; without this test a toggle would act twice per keystroke and
  // undo itself.
  if (state != platform::ShortcutState::pressed) return;
  log::info(kTarget, "🔥 Shortcut triggered: {}", type);
  if (type == "hide") {
    // A null hide state leaves the press logged but without effect.
    if (hide) toggle_application_visibility(app, *hide);
  } else if (type == "listen") {
    toggle_docked(app, "listen", kListenWindow, &hide_listen_window, &open_listen_from_shortcut);
  } else if (type == "answer") {
    toggle_docked(app, "answer", kInputWindow, &hide_input_window, &open_input_from_shortcut);
  } else if (type == "panel") {
    toggle_overlay(app, "panel", OverlayKind::panel, &open_panel_from_shortcut);
  } else if (type == "notes") {
    toggle_overlay(app, "notes", OverlayKind::notes, &open_notes_from_shortcut);
  } else if (type == "context") {
    hide_overlay_panels(app);
    // Set before the window opens, so a page that starts because of this press finds it.
    set_pending_screen_analysis(app);
    app.runtime().spawn(request_screen_analysis(app.shared_from_this()));
  } else if (type == "opacity") {
    app.events().emit(kToggleBackgroundOpacityEvent());
  } else if (type == "opacity_up") {
    emit_background_opacity_delta(app, 10);
  } else if (type == "opacity_down") {
    emit_background_opacity_delta(app, -10);
  } else if (type == "cursor_private") {
    app.runtime().spawn(cursor_private_shortcut_action(app.shared_from_this()));
  }
}

// The new accelerator is registered before the old one is dropped, so a refused one leaves the old
// working. Going from "Ctrl+K" to "Ctrl+L": L is registered, K is unregistered, then the map says
// L. If K cannot be unregistered, L is withdrawn and the map still says K.
Result<void> register_shortcut(shell::Application& app, ShortcutMap& map, const std::shared_ptr<HideState>& hide,
                               std::string_view type, std::string_view accelerator) {
  if (!is_shortcut_type(type)) return fail(fmt::format("Unknown shortcut type: {}", type));
  auto* plugin = app.plugin<plugins::GlobalShortcutPlugin>();
  if (!plugin) return fail("the global-shortcut plug-in is not registered");
  // Held across the plug-in calls so that two registrations happen one after the other.
  auto locked = VRIX_TRY(map.lock());
  auto& entries = *locked;
  std::optional<std::string> previous;
  if (auto it = entries.find(std::string(type)); it != entries.end()) previous = it->second;
  // Must precede the in-use test below, which would otherwise meet this action's own registration
  // and refuse it. The comparison is by exact text.
  if (previous && *previous == accelerator) return {};

  if (text::is_blank(accelerator)) {
    // Switching off an action that has no accelerator succeeds without a plug-in call. A failed
    // unregister leaves the function before the erase, so the map keeps the entry.
    if (previous)
      VRIX_TRY(plugin->unregister(*previous));
    entries.erase(std::string(type));
    return {};
  }
  if (plugin->is_registered(accelerator)) return fail(fmt::format("Shortcut '{}' is already in use", accelerator));

  // The plug-in stores the handler, and a shared pointer in it could keep the application alive;
  // with the weak one a late press does nothing. The id is copied because `type` is only a view of
  // the caller's text.
  std::weak_ptr<shell::Application> weak_app = app.weak_from_this();
  auto handler = [weak_app, id = std::string(type), hide](const platform::KeyCombo&, platform::ShortcutState state) {
    if (auto a = weak_app.lock()) shortcut_event_handler(*a, state, id, hide);
  };
  VRIX_TRY(plugin->register_shortcut(accelerator, std::move(handler)));
  if (previous) {
    // Undoes the registration just made, so the action does not end up with two accelerators. The
    // error returned is that of the old accelerator; the result of the withdrawal is dropped.
    if (auto r = plugin->unregister(*previous); !r) {
      (void)plugin->unregister(accelerator);
      return r;
    }
  }
  entries[std::string(type)] = std::string(accelerator);
  return {};
}

}  // namespace vrix::desktop
