/*
 * Adapts page commands to the desktop's window, dock, cursor and shortcut functions and lists them
 * in one table. A command typically takes shared state from the context, calls the function that
 * does the work and turns its result into JSON, with `null_or` covering results that carry no
 * value. Work that needs the main thread goes through `on_main`, through a posted closure answered
 * over a channel, or through a called function that gets there itself.
 */
#include "desktop/desktop_commands.hpp"

#include <functional>

#include "base/async/channel.hpp"
#include "desktop/auth_window.hpp"
#include "desktop/cursor_private.hpp"
#include "desktop/dock_preferences.hpp"
#include "desktop/docking_commands.hpp"
#include "desktop/overlay_panels.hpp"
#include "desktop/screen_analysis.hpp"
#include "desktop/shortcuts.hpp"
#include "desktop/small_windows.hpp"
#include "desktop/update_window.hpp"

namespace vrix::desktop {

namespace {

// Preferences are loaded on each call, and a failed load is returned to the page as the command's
// error.
Result<json::Text> get_dock_preferences(CommandContext& ctx) {
  auto p = VRIX_TRY(load_dock_preferences(ctx.app()));
  return json::Text(dock_preferences_to_json(p));
}

struct SetDockListeningArgs {
  bool active = false;
  static constexpr auto fields = std::tuple{field("active", &SetDockListeningArgs::active)};
};

Result<json::Text> set_dock_listening(CommandContext& ctx, const SetDockListeningArgs& a) {
  update_dock_listening(ctx.app(), a.active);
  return json::Text::null();
}

// Each field is optional so that a page can send only what it wants changed; an absent field stays
// distinguishable from one sent as false or as empty text.
struct UpdateDockPreferencesArgs {
  std::optional<bool> visible;
  std::optional<std::string> icon_path;
  std::optional<bool> reset_icon;
  std::optional<std::string> icon_style;
  std::optional<bool> animate_listen;
  static constexpr auto fields = std::tuple{
      field("visible", &UpdateDockPreferencesArgs::visible), field("iconPath", &UpdateDockPreferencesArgs::icon_path),
      field("resetIcon", &UpdateDockPreferencesArgs::reset_icon), field("iconStyle", &UpdateDockPreferencesArgs::icon_style),
      field("animateListen", &UpdateDockPreferencesArgs::animate_listen)};
};

asio::awaitable<Result<json::Text>> update_dock_preferences(CommandContext& ctx, const UpdateDockPreferencesArgs& a) {
  // Checked before any file is read or work is posted, so a bad style changes nothing. The
  // comparison is exact: "Classic" with a capital is refused.
  if (a.icon_style && *a.icon_style != "classic" && *a.icon_style != "night")
    co_return fail(fmt::format("Unknown icon style: {}", *a.icon_style));

  // The initialisers follow the member order of `DockPreferencesChange`. An absent reset flag
  // becomes false, while the other absent fields stay empty; the last slot, the icon's bytes, is
  // filled below only if a path was given.
  DockPreferencesChange change{a.visible, a.icon_style, a.animate_listen, a.reset_icon.value_or(false), std::nullopt};
  if (a.icon_path) {
    // Read and checked even when the icon is reset in the same call.
    std::function<Result<std::string>()> read = [path = *a.icon_path] { return load_custom_dock_icon(path); };
    // Reading the file may block, so it is handed to the runtime's blocking call and awaited. The
    // closure owns its copy of the path. A failed load ends the command here, before anything is
    // posted, so the other changes in the same call are not stored either.
    auto reading = ctx.app().runtime().run_blocking(std::move(read));
    VRIX_CO_TRY(auto icon, co_await std::move(reading));
    change.icon_png = std::move(icon);
  }

  // One closure on the main thread reads, merges, applies and stores, so two updates never
  // interleave; a closure the loop drops unrun closes the channel.
  auto channel = async::make_channel<Result<DockPreferences>>(1);
  auto rx = std::move(channel.second);
  // Held weakly so that a queued closure does not keep the application alive; `change` is copied
  // in, so the closure depends on nothing in this coroutine's frame.
  std::weak_ptr<shell::Application> weak = ctx.app_handle();
  // The closure holds the only sender.
  const bool posted = ctx.app().main_thread().post([weak, change, tx = std::move(channel.first)] {
    auto app = weak.lock();
    if (!app) return;
    (void)tx.try_send(save_and_apply_dock_preferences(*app, change));
  });
  // Refused at once, without waiting: the loop took no closure, so no answer can come.
  if (!posted) co_return fail("the event loop has ended");
  auto answer = co_await rx.recv();
  // The closure was accepted but ended without sending, either because it was dropped unrun or
  // because the application was already gone.
  if (!answer) co_return fail("channel closed");
  // The answer holds a result of its own, so an error from saving or applying is passed on here,
  // apart from the channel failures above.
  VRIX_CO_TRY(const auto preferences, std::move(*answer));
  co_return json::Text(dock_preferences_to_json(preferences));
}

// Gives commands without a return value their JSON null; an error leaves through `VRIX_TRY` with
// its text unchanged.
Result<json::Text> null_or(Result<void> r) {
  VRIX_TRY(std::move(r));
  return json::Text::null();
}

// ---- the overlay panels --------------------------------------------------------------------------

template <OverlayKind Kind>
asio::awaitable<Result<json::Text>> open_overlay(CommandContext& ctx) {
  // The coroutine is given shared ownership of the application and the overlay memory, so both
  // outlast its suspensions.
  auto app = ctx.app_handle();
  auto memory = ctx.state<OverlayMemory>();
  auto r = co_await show_overlay_window(std::move(app), Kind, std::move(memory));
  co_return null_or(r);
}

// Help does not use `open_overlay`: it goes through a toggle that also needs the dock state, and
// the table below has no separate close command for it.
asio::awaitable<Result<json::Text>> open_help_window(CommandContext& ctx) {
  auto app = ctx.app_handle();
  auto dock = ctx.state<DockState>();
  auto memory = ctx.state<OverlayMemory>();
  auto r = co_await toggle_help_window(std::move(app), std::move(dock), std::move(memory));
  co_return null_or(r);
}

template <OverlayKind Kind>
Result<json::Text> close_overlay(CommandContext& ctx) {
  auto dock = ctx.state<DockState>();
  auto memory = ctx.state<OverlayMemory>();
  // The closure borrows `dock` and `memory` from this frame by reference, so it must have finished
  // by the time `on_main` returns.
  return on_main(ctx, [&] { return restore_docked_windows(ctx.app(), Kind, *memory, *dock); });
}

// ---- the popover, detached notes and what's new --------------------------------------------------

struct HubBrightnessArgs {
  double content_center_y = 0;
  double content_right_x = 0;
  static constexpr auto fields = std::tuple{field("contentCenterY", &HubBrightnessArgs::content_center_y),
                                            field("contentRightX", &HubBrightnessArgs::content_right_x)};
};

asio::awaitable<Result<json::Text>> open_hub_brightness(CommandContext& ctx, const HubBrightnessArgs& a) {
  auto app = ctx.app_handle();
  auto r = co_await open_hub_brightness_window(std::move(app), a.content_center_y, a.content_right_x);
  co_return null_or(r);
}

Result<json::Text> close_hub_brightness(CommandContext& ctx) {
  close_hub_brightness_window(ctx.app());  // waits for the main thread itself
  return json::Text::null();
}

struct DetachedNoteArgs {
  std::string note_id;
  std::optional<std::string> title;
  std::optional<double> width;
  std::optional<double> height;
  static constexpr auto fields =
      std::tuple{field("noteId", &DetachedNoteArgs::note_id), field("title", &DetachedNoteArgs::title),
                 field("width", &DetachedNoteArgs::width), field("height", &DetachedNoteArgs::height)};
};

asio::awaitable<Result<json::Text>> open_detached_note(CommandContext& ctx, const DetachedNoteArgs& a) {
  auto app = ctx.app_handle();
  // A title, width or height the page left out is passed on unset; no default is chosen here.
  auto opening = open_detached_note_window(std::move(app), DetachedNote{a.note_id, a.title, a.width, a.height});
  auto r = co_await std::move(opening);
  co_return null_or(r);
}

struct NoteIdArgs {
  std::string note_id;
  static constexpr auto fields = std::tuple{field("noteId", &NoteIdArgs::note_id)};
};

Result<json::Text> close_detached_note(CommandContext& ctx, const NoteIdArgs& a) {
  // The closure reports success once the close call returns, so the page gets an error only if
  // `on_main` itself gives one.
  return on_main(ctx, [&]() -> Result<void> {
    close_detached_note_window(ctx.app(), a.note_id);
    return {};
  });
}

asio::awaitable<Result<json::Text>> open_whats_new(CommandContext& ctx) {
  auto app = ctx.app_handle();
  auto r = co_await open_whats_new_window(std::move(app));
  co_return null_or(r);
}

Result<json::Text> close_whats_new(CommandContext& ctx) {
  return on_main(ctx, [&]() -> Result<void> {
    close_whats_new_window(ctx.app());
    return {};
  });
}

// ---- the private cursor, the screen-analysis request and the global shortcuts --------------------

Result<json::Text> get_cursor_private_status(CommandContext& ctx) {
  auto status = VRIX_TRY(read_cursor_private_state(ctx.app()));
  return json::Text(cursor_private_status_to_json(status));
}

asio::awaitable<Result<json::Text>> toggle_cursor_private(CommandContext& ctx) {
  // The status comes from the same main-thread closure that toggled. Reading the state again here
  // could instead pick up a later toggle's report.
  auto toggling = toggle_private_cursor_on_main(ctx.app_handle());
  VRIX_CO_TRY(auto status, co_await std::move(toggling));
  co_return json::Text(cursor_private_status_to_json(status));
}

// Carries a suffix because `take_pending_screen_analysis` is the function it calls; the pages use
// the name without it.
Result<json::Text> take_pending_screen_analysis_command(CommandContext& ctx) {
  return json::Text(json::Value(take_pending_screen_analysis(ctx.app())));
}

struct RegisterShortcutArgs {
  std::string shortcut_type;
  std::string accelerator;
  static constexpr auto fields = std::tuple{field("shortcutType", &RegisterShortcutArgs::shortcut_type),
                                            field("accelerator", &RegisterShortcutArgs::accelerator)};
};

Result<json::Text> register_app_shortcut(CommandContext& ctx, const RegisterShortcutArgs& a) {
  auto map = ctx.state<ShortcutMap>();
  auto hide = ctx.state<HideState>();
  // The map is only lent for the call, while the hide state is passed as a shared pointer.
  return null_or(register_shortcut(ctx.app(), *map, hide, a.shortcut_type, a.accelerator));
}

// The string is the name the pages call and may differ from the function:
// `open_overlay<OverlayKind::panel>` answers to "open_panel_window", so renaming a function leaves
// the pages unaffected but changing a string does not. Entries whose answer is a whole preferences
// or status record also name that type with `returning`. The async or sync wrapper must match the
// function: coroutines returning an awaitable use `async_command`, plain functions `sync_command`.
constexpr CommandEntry kDesktopCommands[] = {
    // The sign-in and update windows: the account's commands, the desktop's windows.
    async_command<open_auth_window>("open_auth_window", Owner::account),
    sync_command<close_auth_window>("close_auth_window", Owner::account),
    async_command<open_update_window>("open_update_window", Owner::account),
    sync_command<show_update_window>("show_update_window", Owner::account),
    sync_command<close_update_window>("close_update_window", Owner::account),
    sync_command<get_dock_preferences>("get_dock_preferences", Owner::desktop).returning<DockPreferences>(),
    sync_command<set_dock_listening>("set_dock_listening", Owner::desktop),
    async_command<update_dock_preferences>("update_dock_preferences", Owner::desktop).returning<DockPreferences>(),
    async_command<open_overlay<OverlayKind::panel>>("open_panel_window", Owner::desktop),
    async_command<open_overlay<OverlayKind::notes>>("open_notes_window", Owner::desktop),
    async_command<open_overlay<OverlayKind::practice>>("open_practice_window", Owner::desktop),
    async_command<open_help_window>("open_help_window", Owner::desktop),
    sync_command<close_overlay<OverlayKind::panel>>("close_panel_window", Owner::desktop),
    sync_command<close_overlay<OverlayKind::notes>>("close_notes_window", Owner::desktop),
    sync_command<close_overlay<OverlayKind::practice>>("close_practice_window", Owner::desktop),
    async_command<open_hub_brightness>("open_hub_brightness_window", Owner::desktop),
    sync_command<close_hub_brightness>("close_hub_brightness_window", Owner::desktop),
    async_command<open_detached_note>("open_detached_note_window", Owner::desktop),
    sync_command<close_detached_note>("close_detached_note_window", Owner::desktop),
    async_command<open_whats_new>("open_whats_new_window", Owner::desktop),
    sync_command<close_whats_new>("close_whats_new_window", Owner::desktop),
    sync_command<get_cursor_private_status>("get_cursor_private_status", Owner::desktop).returning<CursorPrivateStatus>(),
    async_command<toggle_cursor_private>("toggle_cursor_private", Owner::desktop).returning<CursorPrivateStatus>(),
    sync_command<take_pending_screen_analysis_command>("take_pending_screen_analysis", Owner::desktop),
    sync_command<register_app_shortcut>("register_app_shortcut", Owner::desktop),
};

}  // namespace

// The span points into a static table, so callers may keep it without copying the entries.
std::span<const CommandEntry> desktop_commands() { return kDesktopCommands; }

}  // namespace vrix::desktop
