#pragma once
// Where the program puts a window it places by the bar ("main"): inside the work area of the bar's
// monitor (the screen less the desktop's panels), under the bar when it fits there, else above it,
// else against the work area's top, beside the bar rather than over it when there is room, so that
// the bar's buttons stay reachable. A window manager would otherwise push a window that runs past
// the bottom back up, over the bar.
//
// Units: logical points, as the window layer's `set_position` takes them.
//
// Threads: the arithmetic anywhere; what measures or moves a window, on the main thread (the window
// layer's calls check it).
#include <optional>

#include "shell/window.hpp"

namespace vrix::desktop {

struct Area {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double right() const { return x + width; }
  double bottom() const { return y + height; }
  bool operator==(const Area&) const = default;
};

struct Placement {
  double x = 0;
  double y = 0;
  double height = 0;  // the window's height there: the one asked for, or less when it was shortened
  std::optional<double> bar_y;  // where the bar's top moves to make room; none: the bar stays
  bool operator==(const Placement&) const = default;
};

// Where a window (or a block of windows) of `width` × `height` goes by `bar`, `gap` points away
// from it and centred on it: under the bar when it fits, else above; else, when the work area holds
// the bar and the window one above the other, the bar moves the least that makes room (a window
// keeps its height rather than be shortened while the screen has room for it); else, when the
// larger of the two rooms is at least `shortest` high, there with the height of that room; else
// against the work area's top, beside the bar when there is room on one side. Without a work area:
// centred under the bar. `shortest` at `height` or more: the window is never shortened.
Placement place_by_bar(const Area& bar, double width, double height, const std::optional<Area>& work, double gap,
                       double shortest);

// Where the bar's top moves so that a block `height` high that fits neither under nor above it fits
// on one side, the nearer of the two; none when the block fits already or the work area is too low
// for the bar and the block together.
std::optional<double> bar_top_making_room(const Area& bar, double height, const Area& work, double gap);

// The logical work area of the monitor `window` is on (the primary one when it is on none); none
// when the window layer knows no monitor or a query fails.
std::optional<Area> work_area_of(const shell::Window& window);

// The bar's logical outer rectangle; none when it cannot be measured.
std::optional<Area> bar_area(const shell::Window& main);

}  // namespace vrix::desktop

namespace vrix::shell {
class Application;
}

namespace vrix::desktop {

// Places the docked windows and the open overlay panel by the bar again (after the bar moved or
// one of them changed size). Nothing moves while a docked window is being dragged.
void keep_windows_by_bar(shell::Application& app);

// Runs `keep_windows_by_bar` after `window` moves (the bar) or changes size (every placed window),
// once for any number of changes reported before it runs.
void follow_placement_changes(shell::Application& app, const std::shared_ptr<shell::Window>& window);

}  // namespace vrix::desktop
