#pragma once
// Docking the dockable windows ("listen", "context", "input") under the main bar "main".
//
// A docked window is a child of "main": it follows the bar's moves and stays above it. The layout
// centres the docked, visible windows in a row 10 points under the bar (or, when all three are
// shown and "listen" is wide, "listen" alone with the other two on a second row). The page of a
// dragged window reports the pointer; the drag moves the window and docks or undocks it as it enters
// or leaves the zone around the bar.
//
// Units: the window layer answers physical pixels; the layout works in logical points (physical
// divided by the window's own scale factor) and the drag in physical pixels.
//
// Threads: everything here runs on the main thread. The `DockState` lock is taken only around the
// flags and the drag record, and in the row layouts while windows are measured and placed; no other
// lock of the program is taken while it is held.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "desktop/desktop_states.hpp"
#include "desktop/window_table.hpp"
#include "page_events.hpp"
#include "record_fields.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {


// The label of a dockable window, which is also its JSON form.
std::string_view dock_window_label(DockWindow window);
// "context", "input" or "listen"; anything else is none.
std::optional<DockWindow> dock_window_from_name(std::string_view name);
// The unknown-variant text of the `window` argument reader.
std::string unknown_dock_window_text(std::string_view name);

struct WindowVisibility {
  std::string window;
  bool visible = false;

  static constexpr std::string_view page_name = "WindowVisibility";
  static constexpr auto fields =
      std::tuple{field("window", &WindowVisibility::window), field("visible", &WindowVisibility::visible)};
};

// A docked window dragged into or out of the bar's docking zone, and whether the drag ended there.
struct DockZoneChange {
  std::string windowType;
  bool inZone = false;
  bool isDocked = false;
  bool dragEnded = false;

  static constexpr std::string_view page_name = "DockZoneChange";
  static constexpr auto fields = std::tuple{
      field("windowType", &DockZoneChange::windowType), field("inZone", &DockZoneChange::inZone),
      field("isDocked", &DockZoneChange::isDocked), field("dragEnded", &DockZoneChange::dragEnded)};
};

inline constexpr PageEvent<WindowVisibility> kWindowVisibilityEvent{"window-visibility-changed"};
inline constexpr PageEvent<DockZoneChange> kDockZoneChangedEvent{"dock-zone-changed"};

// Sends "window-visibility-changed" {window, visible} to every window ("main" among them). It shows
// or hides nothing; a failed emission is ignored.
void emit_window_visibility(shell::Application& app, std::string_view label, bool visible);
// Sends "dock-zone-changed" {windowType, inZone, isDocked, dragEnded} to "main" only.
void emit_dock_zone_changed(shell::Application& app, DockWindow window, bool in_zone, bool is_docked, bool drag_ended);

// A scale factor the layout can divide by: one that is not a positive finite number counts as 1.
double usable_scale(double scale);

// Places every docked, visible dockable window under "main" (above it, or against the work area's
// top, when the rows do not fit under it: window_placement.hpp). Fails with "main window not found",
// the poisoned-lock text or the window layer's text of a failing query or move (windows moved
// before the failure stay where they are).
Result<void> dock_layout(shell::Application& app, DockState& dock);

// One row of `kinds` (those docked, existing and visible), centred on `ax` with its top at `ay`,
// 10 points apart, narrowed to `available` (but never below 300 points each). Answers the top of
// the next row.
// Each window placed is added to `placed` when given, with its logical rectangle.
struct PlacedWindow {
  std::shared_ptr<shell::Window> window;
  double x, y, width, height;
};
Result<double> layout_docked_row(shell::Application& app, DockState& dock, std::span<const DockWindow> kinds,
                                 std::optional<double> available, double ax, double ay,
                                 std::vector<PlacedWindow>* placed = nullptr);
// "listen" on a first row, "context" then "input" centred on a second row under it.
Result<double> layout_docked_stacked(shell::Application& app, DockState& dock, std::optional<double> available,
                                     double ax, double ay, std::vector<PlacedWindow>* placed = nullptr);

// On every workspace (docked) or not; the "ignores cycle" and "full-screen auxiliary" parts are
// kept as the window's collection behaviour only (321 docked, 0 not).
void set_docked_collection_behavior(shell::Window& window, bool docked);
// Makes `child` a child of `parent`, docked behaviour, always on top. Failures are ignored.
void attach_child_window(const std::shared_ptr<shell::Window>& parent, const std::shared_ptr<shell::Window>& child);
// Releases `child` from `parent`, behaviour 0, still always on top. Failures are ignored.
void detach_child_window(const std::shared_ptr<shell::Window>& parent, const std::shared_ptr<shell::Window>& child);

// Docks one window: sets its flag, attaches it to "main" when both exist, then lays out.
Result<void> dock_child_windows(shell::Application& app, DockWindow kind, DockState& dock);

// Where a new dockable window starts: 300 points left of the bar's centre, 10 points under it, in
// logical points; none when "main" is missing or cannot be measured.
std::optional<std::pair<double, double>> overlay_start_position(shell::Application& app);

// Hides the visible overlay panels "panel", "notes" and "practice" and reports each hidden.
void hide_overlay_panels(shell::Application& app);

// Hides a docked window (for "input" the screen watch stops too), lays the rest out and, when the
// layout succeeded, reports it hidden; a failed layout answers its text and sends no event.
Result<void> hide_docked_window(shell::Application& app, DockState& dock, DockWindow window);
Result<void> hide_listen_window(shell::Application& app, DockState& dock);
Result<void> hide_input_window(shell::Application& app, DockState& dock);

// The drag commands' steps, physical pixels.
Result<void> dock_drag_start(shell::Application& app, DockState& dock, DockWindow window, double mouse_x, double mouse_y);
Result<void> dock_drag_move(shell::Application& app, DockState& dock, DockWindow window, double mouse_x, double mouse_y);
Result<void> dock_drag_end(shell::Application& app, DockState& dock, DockWindow window);

}  // namespace vrix::desktop
