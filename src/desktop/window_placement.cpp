#include "desktop/window_placement.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/log.hpp"
#include "desktop/desktop_states.hpp"
#include "desktop/docking.hpp"
#include "desktop/overlay_panels.hpp"
#include "desktop/window_table.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

namespace {

double usable(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1; }

// `start` moved the least so that [start, start + length] lies in [low, high]; against `low` when
// it cannot.
double clamp_span(double start, double length, double low, double high) {
  return std::max(low, std::min(start, high - length));
}

bool overlaps(double a0, double a1, double b0, double b1) { return a0 < b1 && b0 < a1; }

struct MovedBar {
  double bar_y;
  double window_y;
};

// The bar moved the least so that a block `height` high fits on one side of it: the bar up with the
// block against the work area's bottom, or down with the block against its top.
std::optional<MovedBar> moving_bar(const Area& bar, double height, const Area& work, double gap) {
  if (bar.bottom() + gap + height <= work.bottom() || bar.y - gap - height >= work.y) return std::nullopt;
  if (bar.height + gap + height > work.height) return std::nullopt;
  const MovedBar up{work.bottom() - height - gap - bar.height, work.bottom() - height};
  const MovedBar down{work.y + height + gap, work.y};
  return std::abs(bar.y - up.bar_y) <= std::abs(down.bar_y - bar.y) ? up : down;
}

}  // namespace

Placement place_by_bar(const Area& bar, double width, double height, const std::optional<Area>& work, double gap,
                       double shortest) {
  const double centred = bar.x + (bar.width - width) / 2;
  const double below = bar.bottom() + gap;
  if (!work) return {centred, below, height};

  Placement at{clamp_span(centred, width, work->x, work->right()), below, height};
  if (below + height <= work->bottom()) return at;
  if (bar.y - gap - height >= work->y) return {at.x, bar.y - gap - height, height};

  // Room for both once the bar moves: the window keeps its height, on the side the bar left free.
  if (auto moved = moving_bar(bar, height, *work, gap)) return {at.x, moved->window_y, height, moved->bar_y};

  // Too tall for either side: shortened to the larger room, so that the bar stays reachable.
  const double room_below = std::floor(work->bottom() - below);
  const double room_above = std::floor(bar.y - gap - work->y);
  const double room = std::max(room_below, room_above);
  if (shortest < height && room >= shortest) {
    if (room_below >= room_above) return {at.x, below, room};
    return {at.x, bar.y - gap - room, room};
  }

  // Against the top of the work area, and beside the bar when the window would cover it there.
  at.y = work->y;
  if (!overlaps(at.y, at.y + height, bar.y, bar.bottom()) || !overlaps(at.x, at.x + width, bar.x, bar.right()))
    return at;
  const double left = bar.x - gap - width;
  const double right = bar.right() + gap;
  const bool left_fits = left >= work->x;
  const bool right_fits = right + width <= work->right();
  if (left_fits && right_fits)
    at.x = (bar.x - work->x >= work->right() - bar.right()) ? left : right;
  else if (left_fits)
    at.x = left;
  else if (right_fits)
    at.x = right;
  return at;
}

std::optional<double> bar_top_making_room(const Area& bar, double height, const Area& work, double gap) {
  auto moved = moving_bar(bar, height, work, gap);
  if (!moved) return std::nullopt;
  return moved->bar_y;
}

std::optional<Area> work_area_of(const shell::Window& window) {
  auto monitor = window.current_monitor();
  if (!monitor) return std::nullopt;
  std::optional<shell::Monitor> m = *monitor;
  if (!m) {
    auto primary = window.primary_monitor();
    if (!primary || !*primary) return std::nullopt;
    m = *primary;
  }
  const double s = usable(m->scale_factor);
  if (m->work_size.width == 0 || m->work_size.height == 0) return std::nullopt;
  return Area{m->work_position.x / s, m->work_position.y / s, m->work_size.width / s, m->work_size.height / s};
}

std::optional<Area> bar_area(const shell::Window& main) {
  auto scale = main.scale_factor();
  auto position = main.outer_position();
  auto size = main.outer_size();
  if (!scale || !position || !size) return std::nullopt;
  const double s = usable(*scale);
  return Area{position->x / s, position->y / s, size->width / s, size->height / s};
}

void keep_windows_by_bar(shell::Application& app) {
  auto dock = app.state().get<DockState>();
  {
    auto record = dock->lock();
    if (!record || (*record)->drag) return;
  }
  if (auto r = dock_layout(app, *dock); !r)
    log::warn("app_lib", "Failed to place the docked windows by the bar: {}", r.error());
  auto main = app.window(kMainWindow);
  if (!main) return;
  for (const char* label : {kPanelWindow, kNotesWindow, kHelpWindow, kPracticeWindow}) {
    auto overlay = app.window(label);
    if (overlay && overlay->is_visible()) (void)place_overlay(app, *main, *overlay);
  }
}

void follow_placement_changes(shell::Application& app, const std::shared_ptr<shell::Window>& window) {
  if (!window) return;
  const bool is_bar = window->label() == kMainWindow;
  std::weak_ptr<shell::Application> weak = app.weak_from_this();
  auto pending = std::make_shared<std::atomic<bool>>(false);
  window->on_event([weak, pending, is_bar](const shell::WindowEvent& e) {
    const bool moved = e.kind == shell::WindowEventKind::moved;
    if (e.kind != shell::WindowEventKind::resized && !(is_bar && moved)) return;
    auto a = weak.lock();
    if (!a || pending->exchange(true)) return;
    if (!a->main_thread().post([weak, pending] {
          pending->store(false);
          if (auto b = weak.lock()) keep_windows_by_bar(*b);
        }))
      pending->store(false);
  });
}

}  // namespace vrix::desktop
