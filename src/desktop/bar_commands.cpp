/*
 * Serves the main bar's commands: dragging, transparency and the notch window. A drag is three
 * calls sharing `HudDragState`: the start stores the distance from window corner to pointer, each
 * move subtracts it from the new pointer position, and the end clears it. Window work is sent to
 * the main thread and waited for, while the drag lock is taken on the calling thread.
 */
#include "desktop/bar_commands.hpp"

#include "desktop/desktop_states.hpp"
#include "desktop/notch.hpp"
#include "desktop/window_appearance.hpp"
#include "desktop/window_table.hpp"

namespace vrix::desktop {

namespace {

constexpr const char* kNoMainWindow = "main window not found";

// Both values are subtracted directly from or compared with the window's physical position, so the
// page must report them in that same pixel space.
struct PointerArgs {
  double mouse_x = 0;
  double mouse_y = 0;
  static constexpr auto fields = std::tuple{field("mouseX", &PointerArgs::mouse_x), field("mouseY", &PointerArgs::mouse_y)};
};

// The window position is read before the offset is locked: the lock is never held across a window
// operation, and a failed read leaves any earlier drag as it was.
Result<json::Text> hud_drag_start(CommandContext& ctx, const PointerArgs& a) {
  auto drag = ctx.state<HudDragState>();
  const auto position = VRIX_TRY(ctx.app().main_thread().call([&]() -> Result<shell::PhysicalPosition> {
    auto main = ctx.app().window(kMainWindow);
    if (!main) return fail(kNoMainWindow);
    return main->outer_position();
  }));
  // With the pointer at x 500 and the window at x 420 the stored offset is 80; a later move to 530
  // places the window at 530 - 80 = 450, so the grabbed point stays under the pointer.
  auto offset = VRIX_TRY(drag->lock());
  *offset = std::pair{a.mouse_x - static_cast<double>(position.x), a.mouse_y - static_cast<double>(position.y)};
  return json::Text::null();
}

Result<json::Text> hud_drag_move(CommandContext& ctx, const PointerArgs& a) {
  auto drag = ctx.state<HudDragState>();
  // The offset is copied out in its own scope so that the lock is released before the wait for the
  // main thread below.
  std::optional<std::pair<double, double>> offset;
  {
    auto held = VRIX_TRY(drag->lock());
    offset = *held;
  }
  // No offset means no drag is running, for example when a move arrives after the end; it is
  // answered as a success and the window stays put.
  if (!offset) return json::Text::null();
  VRIX_TRY(ctx.app().main_thread().call([&]() -> Result<void> {
    auto main = ctx.app().window(kMainWindow);
    if (!main) return fail(kNoMainWindow);
    // The docked windows are children of "main": the window layer carries them by the same offset.
    return main->set_physical_position({shell::to_pixel(a.mouse_x - offset->first), shell::to_pixel(a.mouse_y - offset->second)});
  }));
  return json::Text::null();
}

// Only the offset is cleared and the window is not touched, so ending a drag twice, or one that
// never began, succeeds as well.
Result<json::Text> hud_drag_end(CommandContext& ctx) {
  auto drag = ctx.state<HudDragState>();
  auto held = VRIX_TRY(drag->lock());
  (*held).reset();
  return json::Text::null();
}

Result<json::Text> apply_transparency(CommandContext& ctx) {
  ctx.app().main_thread().call([&] {
    // A missing main window is passed over silently here, whereas the drag commands report it as
    // an error.
    if (auto main = ctx.app().window(kMainWindow)) make_window_transparent(*main);
  });
  return json::Text::null();
}

Result<json::Text> has_notch(CommandContext& ctx) {
  return json::Text(json::Value(query_notch(ctx.app()).has_value()));
}

struct NotchNotificationArgs {
  std::string message;
  std::string notif_type;
  std::optional<std::uint64_t> duration_ms;
  static constexpr auto fields =
      std::tuple{field("message", &NotchNotificationArgs::message), field("notifType", &NotchNotificationArgs::notif_type),
                 field("durationMs", &NotchNotificationArgs::duration_ms)};
};

Result<json::Text> show_notch_notification(CommandContext& ctx, const NotchNotificationArgs& a) {
  const bool present = ctx.app().main_thread().call([&] { return ctx.app().window(kNotchWindow) != nullptr; });
  if (!present) return fail("notch window not available");
  // The duration falls back to 4000 only when the page sent none; an explicit 0 is passed on as 0.
  ctx.app().events().emit_to(kNotchWindow,
                             kNotchNotificationEvent(NotchMessage{a.message, a.notif_type, a.duration_ms.value_or(4000)}));
  return json::Text::null();
}

struct InteractiveArgs {
  bool interactive = false;
  static constexpr auto fields = std::tuple{field("interactive", &InteractiveArgs::interactive)};
};

Result<json::Text> set_notch_interactive(CommandContext& ctx, const InteractiveArgs& a) {
  VRIX_TRY(ctx.app().main_thread().call([&]() -> Result<void> {
    auto notch = ctx.app().window(kNotchWindow);
    // A missing notch window counts as success, unlike in `show_notch_notification`. The flag is
    // inverted below: interactive true means cursor events are not ignored.
    if (!notch) return {};
    return notch->set_ignore_cursor_events(!a.interactive);
  }));
  return json::Text::null();
}

constexpr CommandEntry kBarCommands[] = {
    sync_command<hud_drag_start>("hud_drag_start", Owner::desktop),
    sync_command<hud_drag_move>("hud_drag_move", Owner::desktop),
    sync_command<hud_drag_end>("hud_drag_end", Owner::desktop),
    sync_command<apply_transparency>("apply_transparency", Owner::desktop),
    sync_command<has_notch>("has_notch", Owner::desktop),
    sync_command<show_notch_notification>("show_notch_notification", Owner::desktop),
    sync_command<set_notch_interactive>("set_notch_interactive", Owner::desktop),
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const CommandEntry> bar_commands() { return kBarCommands; }

}  // namespace vrix::desktop
