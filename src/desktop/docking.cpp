/*
 * Lays out the windows docked to the bar and turns pointer drags into docking and undocking. The
 * docked flags in `DockState` link the two halves: a drag move sets or clears a flag, and
 * `dock_layout` reads the flags, picks one row or two and then shifts the placed rectangles as one
 * block into the work area. A drag runs as start, moves and end, and the layout runs again at the
 * end. The row functions take the `DockState` lock themselves, so `dock_layout` releases its own
 * before it calls them.
 */
#include "desktop/docking.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "desktop/window_appearance.hpp"
#include "desktop/window_placement.hpp"
#include "desktop/window_visibility.hpp"

namespace vrix::desktop {

namespace {

constexpr double kGap = 10;             // between docked windows, and between the bar and the first row
constexpr double kMinimumWidth = 300;   // a narrowed row never makes a window narrower
constexpr double kStackedWidth = 700;   // a wider "listen" goes alone on the first row
constexpr double kZoneMargin = 50;      // the docking zone: "main" grown by this on every side
constexpr double kStartLeftOfCentre = 300;

constexpr const char* kOverlayPanels[] = {"panel", "notes", "practice"};

std::string main_missing() { return "main window not found"; }

// The reference points into the record, so use it only while the lock that gave the record is
// held.
bool& docked_flag(DockRecord& r, DockWindow w) {
  switch (w) {
    case DockWindow::listen:
      return r.listen_docked;
    case DockWindow::context:
      return r.context_docked;
    case DockWindow::input:
      break;
  }
  return r.input_docked;
}

// A window's logical outer size, through its own scale factor.
struct LogicalSize {
  double width = 0;
  double height = 0;
};

// A window of 1400 pixels at scale 2 is 700 points wide. Each window is divided by its own factor,
// not by the factor of "main".
Result<LogicalSize> logical_outer_size(const shell::Window& w) {
  auto scale = VRIX_TRY(w.scale_factor());
  auto size = VRIX_TRY(w.outer_size());
  const double s = usable_scale(scale);
  return LogicalSize{size.width / s, size.height / s};
}

// The window when it exists and says it is visible (a failing query counts as hidden).
std::shared_ptr<shell::Window> shown_window(shell::Application& app, std::string_view label) {
  auto w = app.window(std::string(label));
  return w && w->is_visible() ? w : nullptr;
}

// What the layout needs of "main": its scale factor, outer position and outer size.
struct MainGeometry {
  double scale = 1;
  shell::PhysicalPosition position;
  shell::PhysicalSize size;
};

Result<MainGeometry> main_geometry(const shell::Window& main) {
  auto scale = VRIX_TRY(main.scale_factor());
  auto position = VRIX_TRY(main.outer_position());
  auto size = VRIX_TRY(main.outer_size());
  return MainGeometry{usable_scale(scale), position, size};
}

}  // namespace

std::string_view dock_window_label(DockWindow window) {
  switch (window) {
    case DockWindow::listen:
      return kListenWindow;
    case DockWindow::context:
      return kContextWindow;
    case DockWindow::input:
      break;
  }
  return kInputWindow;
}

// Compares against the labels themselves, so the accepted names follow `dock_window_label`. The
// match is exact, including case.
std::optional<DockWindow> dock_window_from_name(std::string_view name) {
  for (auto w : {DockWindow::context, DockWindow::input, DockWindow::listen})
    if (dock_window_label(w) == name) return w;
  return std::nullopt;
}

std::string unknown_dock_window_text(std::string_view name) {
  return fmt::format("unknown variant `{}`, expected one of `context`, `input`, `listen`", name);
}

void emit_window_visibility(shell::Application& app, std::string_view label, bool visible) {
  // Every window: the pages of "input" and "practice" follow their own visibility too.
  app.events().emit(kWindowVisibilityEvent(WindowVisibility{std::string(label), visible}));
}

void emit_dock_zone_changed(shell::Application& app, DockWindow window, bool in_zone, bool is_docked, bool drag_ended) {
  app.events().emit_to(kMainWindow, kDockZoneChangedEvent(DockZoneChange{std::string(dock_window_label(window)), in_zone,
                                                                           is_docked, drag_ended}));
}

// Zero, negative, infinite and NaN factors all become 1, so the divisions by it cannot yield
// infinity or NaN for want of a usable factor.
double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1; }

Result<void> dock_layout(shell::Application& app, DockState& dock) {
  auto main = app.window(kMainWindow);
  if (!main) return fail(main_missing());
  auto geometry = VRIX_TRY(main_geometry(*main));
  const double s = geometry.scale;

  // Stays empty when the monitor cannot be found, and the row is then not narrowed at all.
  std::optional<double> available;
  if (auto monitor = main->current_monitor(); monitor && *monitor) available = (*monitor)->work_size.width / s;

  // The row's centre and top in points. A bar at pixel (400, 100), 1200 by 120 pixels at scale 2,
  // gives ax = 200 + 300 = 500 and ay = 50 + 60 + 10 = 120.
  const double ax = geometry.position.x / s + (geometry.size.width / s) * 0.5;
  const double ay = geometry.position.y / s + geometry.size.height / s + kGap;

  // Works on a copy, so that the lock is free again when the row functions below take it.
  DockRecord flags;
  {
    auto record = VRIX_TRY(dock.lock());
    flags = *record;
  }

  // Two rows need all three windows docked and shown and "listen" wider than 700 points; at
  // exactly 700 they stay in one row. `layout_docked_stacked` relies on the flags tested here,
  // because it does not check those of "context" and "input" itself.
  bool stacked = false;
  if (flags.listen_docked && flags.context_docked && flags.input_docked) {
    auto listen = shown_window(app, kListenWindow);
    if (listen && shown_window(app, kContextWindow) && shown_window(app, kInputWindow)) {
      auto size = VRIX_TRY(logical_outer_size(*listen));
      stacked = size.width > kStackedWidth;
    }
  }

  // The order is left to right on the screen.
  static constexpr std::array<DockWindow, 3> kRow = {DockWindow::listen, DockWindow::context, DockWindow::input};
  std::vector<PlacedWindow> placed;
  VRIX_TRY(stacked ? layout_docked_stacked(app, dock, available, ax, ay, &placed)
                   : layout_docked_row(app, dock, kRow, available, ax, ay, &placed));
  if (placed.empty()) return {};

  // The rows as one block, moved as a whole into the bar's work area.
  auto work = work_area_of(*main);
  // Without a work area the rows stay where they were first placed.
  if (!work) return {};
  // Grows from the first rectangle to the smallest one that holds all placed windows. Starting
  // from zeros instead would pull the screen's origin into the block.
  Area block{placed[0].x, placed[0].y, 0, 0};
  double right = placed[0].x + placed[0].width, bottom = placed[0].y + placed[0].height;
  for (auto& p : placed) {
    block.x = std::min(block.x, p.x);
    block.y = std::min(block.y, p.y);
    right = std::max(right, p.x + p.width);
    bottom = std::max(bottom, p.y + p.height);
  }
  block.width = right - block.x;
  block.height = bottom - block.y;
  Area bar{geometry.position.x / s, geometry.position.y / s, geometry.size.width / s, geometry.size.height / s};
  // Docked windows keep their heights (the listen window's is its page's fit to its content); when
  // they fit on neither side of the bar, the bar moves to make room rather than be covered.
  const Placement at = place_by_bar(bar, block.width, block.height, work, kGap, block.height);
  if (at.bar_y) VRIX_TRY(main->set_position(bar.x, *at.bar_y));
  // One offset for every window keeps the gaps and the centring. If the block's top is at 120 and
  // should be at 60, each window moves by -60.
  const double dx = at.x - block.x, dy = at.y - block.y;
  // Less than half a point in both directions is not worth another round of moves.
  if (std::abs(dx) < 0.5 && std::abs(dy) < 0.5) return {};
  auto record = VRIX_TRY(dock.lock());  // held while the windows move
  for (auto& p : placed)
    VRIX_TRY(p.window->set_position(p.x + dx, p.y + dy));
  return {};
}

// Measures the shown windows first, then computes the widths, then places from left to right. The
// lock is taken twice, once for measuring and once for placing, and is free in between.
Result<double> layout_docked_row(shell::Application& app, DockState& dock, std::span<const DockWindow> kinds,
                                 std::optional<double> available, double ax, double ay,
                                 std::vector<PlacedWindow>* placed) {
  auto main = app.window(kMainWindow);
  if (!main) return fail(main_missing());
  // The geometry itself is not used; the call makes the layout fail when "main" cannot be
  // measured.
  VRIX_TRY(main_geometry(*main));

  // `width` is the measured width before narrowing; the placing loop compares it with the new
  // width to decide on a resize.
  struct Kept {
    std::shared_ptr<shell::Window> window;
    double width;
  };
  std::vector<Kept> kept;
  {
    auto record = VRIX_TRY(dock.lock());
    for (auto kind : kinds) {
      if (!docked_flag(*record, kind)) continue;
      auto w = shown_window(app, dock_window_label(kind));
      if (!w) continue;
      auto size = VRIX_TRY(logical_outer_size(*w));
      kept.push_back({std::move(w), size.width});
    }
  }
  // An empty row takes no height, so the next row may start at the same top. The return also
  // protects the unsigned `size() - 1` below from wrapping round.
  if (kept.empty()) return ay;

  const double gaps = kGap * static_cast<double>(kept.size() - 1);
  double total = 0;
  for (auto& k : kept) total += k.width;
  std::vector<double> widths;
  for (auto& k : kept) widths.push_back(k.width);
  // Widths 600, 500 and 360 with two gaps make 1480. With 1184 available the factor is 0.8, which
  // gives 480, 400 and 288, and the last is raised to 300.
  if (available && total + gaps > *available) {
    const double f = std::clamp(*available / (total + gaps), 0.0, 1.0);
    for (auto& w : widths) w = std::max(std::floor(w * f), kMinimumWidth);
  }
  // Summed again from the final widths, since the rounding and the minimum change the total and
  // the centring needs the real one.
  double row = gaps;
  for (double w : widths) row += w;

  auto record = VRIX_TRY(dock.lock());  // held while the windows move
  // For widths 480, 400 and 300 the row is 1200 long, so with ax = 800 the windows start at 200,
  // 690 and 1100.
  double x = ax - row / 2;
  double tallest = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto& w = *kept[i].window;
    // Measured again for the height, which a resize has to pass along unchanged and which decides
    // where the next row starts.
    auto size = VRIX_TRY(logical_outer_size(w));
    // Differences up to half a point cause no resize, and the rectangle recorded below then keeps
    // the measured width.
    if (std::abs(widths[i] - kept[i].width) > 0.5)
      VRIX_TRY(w.set_size(widths[i], size.height));
    VRIX_TRY(w.set_position(x, ay));
    if (placed) placed->push_back({kept[i].window, x, ay, std::abs(widths[i] - kept[i].width) > 0.5 ? widths[i] : kept[i].width, size.height});
    tallest = std::max(tallest, size.height);
    x += widths[i] + kGap;
  }
  return ay + tallest + kGap;
}

// The first row goes through `layout_docked_row` and can be narrowed to `available`; the second
// keeps its windows' sizes whatever their total width.
Result<double> layout_docked_stacked(shell::Application& app, DockState& dock, std::optional<double> available,
                                     double ax, double ay, std::vector<PlacedWindow>* placed) {
  auto main = app.window(kMainWindow);
  if (!main) return fail(main_missing());
  VRIX_TRY(main_geometry(*main));

  static constexpr std::array<DockWindow, 1> kFirst = {DockWindow::listen};
  // Must run before this function takes the lock, because the call locks for itself. If "listen"
  // is not placed, `y2` equals `ay` and the second row moves up.
  const double y2 = VRIX_TRY(layout_docked_row(app, dock, kFirst, available, ax, ay, placed));

  struct Candidate {
    std::shared_ptr<shell::Window> window;
    LogicalSize size;
  };
  std::vector<Candidate> row;
  for (const char* label : {kContextWindow, kInputWindow}) {
    auto w = shown_window(app, label);
    if (!w) continue;
    auto size = VRIX_TRY(logical_outer_size(*w));
    row.push_back({std::move(w), size});
  }
  if (row.empty()) return y2;

  double total = kGap * static_cast<double>(row.size() - 1);
  double tallest = 0;
  for (auto& c : row) {
    total += c.size.width;
    tallest = std::max(tallest, c.size.height);
  }
  auto record = VRIX_TRY(dock.lock());  // held while the windows move
  double x = ax - total / 2;
  for (auto& c : row) {
    VRIX_TRY(c.window->set_position(x, y2));
    if (placed) placed->push_back({c.window, x, y2, c.size.width, c.size.height});
    x += c.size.width + kGap;
  }
  return y2 + tallest + kGap;
}

void set_docked_collection_behavior(shell::Window& window, bool docked) {
  (void)window.update_style({.workspaces = docked ? kDockedChildWorkspaces : shell::WorkspaceBehavior{}});
}

// Without a parent the child still gets the docked behaviour and stays on top; only the parent
// link is left out.
void attach_child_window(const std::shared_ptr<shell::Window>& parent, const std::shared_ptr<shell::Window>& child) {
  if (!child) return;
  if (parent) (void)parent->add_child(child);
  set_docked_collection_behavior(*child, true);
  (void)child->set_always_on_top(true);
}

void detach_child_window(const std::shared_ptr<shell::Window>& parent, const std::shared_ptr<shell::Window>& child) {
  if (!child) return;
  if (parent) (void)parent->remove_child(child);
  set_docked_collection_behavior(*child, false);
  (void)child->set_always_on_top(true);
}

// The flag is set before the layout because the layout places only flagged windows. It stays set
// when the window does not exist yet or the layout fails, so a later layout can pick the window
// up.
Result<void> dock_child_windows(shell::Application& app, DockWindow kind, DockState& dock) {
  {
    auto record = VRIX_TRY(dock.lock());
    docked_flag(*record, kind) = true;
  }
  auto main = app.window(kMainWindow);
  auto window = app.window(std::string(dock_window_label(kind)));
  if (main && window) attach_child_window(main, window);
  return dock_layout(app, dock);
}

// A bar at pixel x 400, 1200 wide at scale 2, has its centre at 500 points, so the window starts
// at 200.
std::optional<std::pair<double, double>> overlay_start_position(shell::Application& app) {
  auto main = app.window(kMainWindow);
  if (!main) return std::nullopt;
  auto g = main_geometry(*main);
  if (!g) return std::nullopt;
  const double s = g->scale;
  return std::pair{g->position.x / s + (g->size.width / s) * 0.5 - kStartLeftOfCentre,
                   g->position.y / s + g->size.height / s + kGap};
}

// Panels that are already hidden are skipped, so they send no event.
void hide_overlay_panels(shell::Application& app) {
  for (const char* label : kOverlayPanels) {
    auto w = shown_window(app, label);
    if (!w) continue;
    (void)w->hide();
    emit_window_visibility(app, label, false);
  }
}

// Hides before the layout, which takes only visible windows, so that the others close the gap. The
// docked flag is not cleared here.
Result<void> hide_docked_window(shell::Application& app, DockState& dock, DockWindow window) {
  const std::string label(dock_window_label(window));
  hide_window(app, label);
  VRIX_TRY(dock_layout(app, dock));
  emit_window_visibility(app, label, false);
  return {};
}

Result<void> hide_listen_window(shell::Application& app, DockState& dock) {
  return hide_docked_window(app, dock, DockWindow::listen);
}

Result<void> hide_input_window(shell::Application& app, DockState& dock) {
  return hide_docked_window(app, dock, DockWindow::input);
}

// Stores where the pointer holds the window and a snapshot of both rectangles. A pointer at (520,
// 310) on a window at (500, 300) gives a grab of (20, 10). Everything is measured before the
// record is written, so a failing query leaves the old one in place.
Result<void> dock_drag_start(shell::Application& app, DockState& dock, DockWindow window, double mouse_x, double mouse_y) {
  auto main = app.window(kMainWindow);
  if (!main) return fail(main_missing());
  const std::string label(dock_window_label(window));
  auto dragged = app.window(label);
  if (!dragged) return fail(fmt::format("window '{}' not found", label));
  auto position = VRIX_TRY(dragged->outer_position());
  auto size = VRIX_TRY(dragged->outer_size());
  auto main_position = VRIX_TRY(main->outer_position());
  auto main_size = VRIX_TRY(main->outer_size());

  auto record = VRIX_TRY(dock.lock());
  record->drag = DockDrag{window,
                             mouse_x - position.x,
                             mouse_y - position.y,
                             static_cast<double>(size.width),
                             static_cast<double>(size.height),
                             static_cast<double>(main_position.x),
                             static_cast<double>(main_position.y),
                             static_cast<double>(main_size.width),
                             static_cast<double>(main_size.height)};
  return {};
}

// Each move is judged against the snapshot from `dock_drag_start`, not against where the bar is
// now. The margin counts physical pixels here: with a bar at y 100, 120 high, a window under it is
// in the zone while its top is at 270 or less.
Result<void> dock_drag_move(shell::Application& app, DockState& dock, DockWindow window, double mouse_x, double mouse_y) {
  DockDrag drag;
  {
    auto record = VRIX_TRY(dock.lock());
    // A move with no drag begun, or for another window than the one being dragged, is ignored
    // without an error.
    if (!record->drag || record->drag->window != window) return {};
    drag = *record->drag;
  }
  const std::string label(dock_window_label(window));
  auto dragged = app.window(label);
  if (!dragged) return fail(fmt::format("window '{}' not found", label));

  // With a grab of (20, 10), a pointer at (720, 410) puts the window's corner at (700, 400), so
  // the window does not jump under the pointer.
  const double x = mouse_x - drag.grab_x;
  const double y = mouse_y - drag.grab_y;
  VRIX_TRY(dragged->set_physical_position({shell::to_pixel(x), shell::to_pixel(y)}));

  // The window rectangle, unrounded, touching or overlapping "main" grown by the margin. NaN is
  // in no zone.
  const bool in_zone = x + drag.window_width >= drag.main_x - kZoneMargin &&
                       x <= drag.main_x + drag.main_width + kZoneMargin &&
                       y + drag.window_height >= drag.main_y - kZoneMargin &&
                       y <= drag.main_y + drag.main_height + kZoneMargin;

  bool changed = false;
  bool docked = false;
  {
    auto record = VRIX_TRY(dock.lock());
    bool& flag = docked_flag(*record, window);
    // True only when the window crosses the zone's edge, so attaching and detaching happen once
    // per crossing and not on each move.
    if (flag != in_zone) {
      flag = in_zone;
      changed = true;
    }
    docked = flag;
  }
  if (changed)
    if (auto main = app.window(kMainWindow)) {
      if (docked) attach_child_window(main, dragged);
      else detach_child_window(main, dragged);
    }
  // Sent on every accepted move, crossing or not. No layout runs here, as it would pull the window
  // away from the pointer.
  emit_dock_zone_changed(app, window, in_zone, docked, false);
  return {};
}

// Keeps the flag as the last move left it. The event goes out before the layout, so "main" hears
// of the end even if the layout fails. A docked window then snaps into its row, while an undocked
// one stays where it was dropped.
Result<void> dock_drag_end(shell::Application& app, DockState& dock, DockWindow window) {
  bool docked = false;
  {
    auto record = VRIX_TRY(dock.lock());
    record->drag.reset();
    docked = docked_flag(*record, window);
  }
  emit_dock_zone_changed(app, window, false, docked, true);
  return dock_layout(app, dock);
}

}  // namespace vrix::desktop
