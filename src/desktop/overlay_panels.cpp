/*
 * Switches the screen between the docked windows and one overlay panel. Opening does its work on
 * the main thread: it finds or builds the panel, hides the other windows, notes in `OverlayMemory`
 * which docked ones were visible, and places the panel by the bar; a new panel is shown in a
 * posted finishing step. Closing takes that note back, empties it, shows those windows again and
 * lays out the dock. The note is written only when none is held, so going from panel to panel
 * keeps the first one.
 */
#include "desktop/overlay_panels.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "desktop/dock_preferences.hpp"
#include "desktop/docking.hpp"
#include "desktop/open_or_focus.hpp"
#include "desktop/window_appearance.hpp"
#include "desktop/window_placement.hpp"
#include "desktop/window_table.hpp"
#include "desktop/window_visibility.hpp"

namespace vrix::desktop {

namespace {

struct OverlayRow {
  OverlayKind kind;
  const char* label;
  std::array<OverlayKind, 3> others;  // hidden in this order when it opens
};

// Rows must stand in the order of the enum's values, since `row_of` uses the value as index:
// `help` is 2 and reads the third row.
constexpr std::array<OverlayRow, 4> kOverlays{{
    {OverlayKind::panel, kPanelWindow, {OverlayKind::notes, OverlayKind::help, OverlayKind::practice}},
    {OverlayKind::notes, kNotesWindow, {OverlayKind::panel, OverlayKind::help, OverlayKind::practice}},
    {OverlayKind::help, kHelpWindow, {OverlayKind::panel, OverlayKind::notes, OverlayKind::practice}},
    {OverlayKind::practice, kPracticeWindow, {OverlayKind::panel, OverlayKind::notes, OverlayKind::help}},
}};

const OverlayRow& row_of(OverlayKind kind) { return kOverlays[static_cast<std::size_t>(kind)]; }

// The order matches the snapshot's listen, context and input fields; the loops below pair
// `flags[i]` with `kDocked[i]`.
constexpr std::array<const char*, 3> kDocked = {kListenWindow, kContextWindow, kInputWindow};

// The main-thread body of an opener (Algorithm 1 of the overlay panels).
Result<void> open_on_main(const std::shared_ptr<shell::Application>& app, OverlayKind kind, OverlayMemory& memory) {
  const std::string label(overlay_label(kind));
  // An existing panel, hidden or visible, was built earlier, so it is shown and reported here at
  // once, without the finishing step.
  if (app->window(label)) {
    VRIX_TRY(hide_docked_for_overlay(*app, kind, memory));
    show_and_focus(*app, label);
    emit_window_visibility(*app, label, true);
    return {};
  }
  auto options = window_options(label);
  if (kind == OverlayKind::practice) options.height = practice_window_height(*app);
  auto built = VRIX_TRY(app->windows().create(options));
  // A failure here leaves the new window built and hidden; the next open takes the path above.
  VRIX_TRY(hide_docked_for_overlay(*app, kind, memory));
  // The label is captured as an owned string because the step runs after this function has
  // returned.
  return post_window_step(app, built, [label](shell::Application& a, const std::shared_ptr<shell::Window>& w) {
    finish_panel_window(a, w, label);
  });
}

}  // namespace

std::string_view overlay_label(OverlayKind kind) { return row_of(kind).label; }

Result<void> hide_docked_for_overlay(shell::Application& app, OverlayKind kind, OverlayMemory& memory) {
  auto main = app.window(kMainWindow);
  if (!main) return fail("main window not found");
  // The three values are dropped here and read again by `place_overlay`; asking first makes a
  // failed measurement return before any window is hidden.
  VRIX_TRY(main->scale_factor());
  VRIX_TRY(main->outer_position());
  VRIX_TRY(main->outer_size());

  for (OverlayKind other : row_of(kind).others) {
    const std::string label(overlay_label(other));
    // A panel that is not visible is skipped, so no event is sent for one that did not change.
    if (!is_window_visible(app, label)) continue;
    (void)app.window(label)->hide();
    emit_window_visibility(app, label, false);
  }

  OverlaySnapshot snapshot;
  {
    auto held = VRIX_TRY(memory.lock());
    // Must come before the docked windows are hidden below, or they would all be noted as hidden.
    // With listen and input visible, opening "panel" notes true, false, true; moving on to "notes"
    // finds `saved` set and keeps that.
    if (!held->saved) {
      *held = OverlaySnapshot{is_window_visible(app, kDocked[0]), is_window_visible(app, kDocked[1]),
                               is_window_visible(app, kDocked[2]), true};
    }
    // Copied out so that the lock is released before windows are hidden and events sent.
    snapshot = *held;
  }
  const std::array<bool, 3> flags = {snapshot.listen_visible, snapshot.context_visible, snapshot.input_visible};
  for (std::size_t i = 0; i < kDocked.size(); ++i) {
    // A docked window opened after the snapshot is hidden without an event.
    if (app.window(kDocked[i])) hide_window(app, kDocked[i]);
    // The event follows the snapshot, not the window's present state, so going from "panel" to
    // "notes" reports the same docked windows hidden once more.
    if (flags[i]) emit_window_visibility(app, kDocked[i], false);
  }

  auto overlay = app.window(std::string(overlay_label(kind)));
  if (!overlay) return {};
  return place_overlay(app, *main, *overlay);
}

Result<void> place_overlay(shell::Application& app, shell::Window& main, shell::Window& overlay) {
  // A panel is shortened (down to this) rather than laid over the bar, and takes its own height
  // again where there is room for it.
  constexpr double kShortestPanel = 300;
  auto scale = VRIX_TRY(main.scale_factor());
  auto position = VRIX_TRY(main.outer_position());
  auto size = VRIX_TRY(main.outer_size());
  auto own_scale = VRIX_TRY(overlay.scale_factor());
  auto own_size = VRIX_TRY(overlay.outer_size());
  // Each window is converted with its own scale, as the two may be on different displays. A bar
  // 1200 pixels wide at scale 2 is 600 wide from here on.
  const double s = usable_scale(scale), s2 = usable_scale(own_scale);
  const Area bar{position.x / s, position.y / s, size.width / s, size.height / s};
  const double width = own_size.width / s2, height = own_size.height / s2;
  // Taken from the options or the practice measure, not from the window, whose present height may
  // be a shortened one.
  const double wanted = overlay.label() == kPracticeWindow ? practice_window_height(app) : window_options(overlay.label()).height;
  const Placement at = place_by_bar(bar, width, wanted, work_area_of(main), 10, kShortestPanel);
  if (at.bar_y) (void)main.set_position(bar.x, *at.bar_y);
  // Differences of up to half a point, such as rounding leaves behind, do not cause a resize.
  if (std::abs(at.height - height) > 0.5) (void)overlay.set_size(width, at.height);
  (void)overlay.set_position(at.x, at.y);
  return {};
}

Result<void> restore_docked_windows(shell::Application& app, OverlayKind kind, OverlayMemory& memory, DockState& dock) {
  const std::string label(overlay_label(kind));
  if (auto w = app.window(label)) {
    (void)w->hide();
    emit_window_visibility(app, label, false);
  }
  OverlaySnapshot taken;
  {
    // Reading and emptying under one lock lets the next opening take a fresh snapshot; a second
    // close in a row finds every flag false and shows no docked window.
    auto held = VRIX_TRY(memory.lock());
    taken = *held;
    *held = OverlaySnapshot{};
  }
  const std::array<bool, 3> flags = {taken.listen_visible, taken.context_visible, taken.input_visible};
  for (std::size_t i = 0; i < kDocked.size(); ++i) {
    auto w = app.window(kDocked[i]);
    // Skips windows that were hidden before the panel opened and those that no longer exist.
    if (!flags[i] || !w) continue;
    (void)w->show();
    emit_window_visibility(app, kDocked[i], true);
  }
  return dock_layout(app, dock);
}

void present_overlay_window(shell::Application& app, const std::shared_ptr<shell::Window>& window) {
  (void)app.desktop().set_activation_policy(shell::ActivationPolicy::accessory);
  make_window_transparent(*window);
  make_overlay_panel(app, window);
  (void)window->show();
  apply_dock_policy(app);
  watch_panel_focus(app, window);
  (void)window->show();
}

void finish_panel_window(shell::Application& app, const std::shared_ptr<shell::Window>& window, std::string_view label) {
  present_overlay_window(app, window);
  follow_placement_changes(app, window);
  (void)window->set_focus();
  // Without "main" the panel stays unattached, but it is still reported visible.
  if (auto main = app.window(kMainWindow)) attach_child_window(main, window);
  emit_window_visibility(app, label, true);
}

double practice_window_height(shell::Application& app) {
  constexpr double kUnmeasured = 760;
  auto main = app.window(kMainWindow);
  if (!main) return kUnmeasured;
  auto monitor = main->current_monitor();
  if (!monitor || !*monitor) return kUnmeasured;
  auto position = main->outer_position();
  auto size = main->outer_size();
  if (!position || !size) return kUnmeasured;
  const auto& m = **monitor;
  // The subtraction is in pixels and the result in points. On a display from 0 to 1800 at scale 2,
  // a bar ending at 200 leaves 800; less 66 that is 734, within the limits. A display 2160 high
  // gives 914, cut to 800, and a bar near the bottom edge still gives 720.
  const double room = (double(m.position.y) + m.size.height - (double(position->y) + size->height)) / usable_scale(m.scale_factor);
  return std::min(std::max(room - 66, 720.0), 800.0);
}

asio::awaitable<Result<void>> show_overlay_window(std::shared_ptr<shell::Application> app, OverlayKind kind,
                                                  std::shared_ptr<OverlayMemory> memory) {
  // The closure shares ownership of `memory`, so the reference given to `open_on_main` holds while
  // it runs.
  return run_window_work(app, [app, kind, memory] { return open_on_main(app, kind, *memory); });
}

asio::awaitable<Result<void>> show_panel_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState>,
                                                std::shared_ptr<OverlayMemory> memory) {
  return show_overlay_window(std::move(app), OverlayKind::panel, std::move(memory));
}

asio::awaitable<Result<void>> show_notes_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState>,
                                                std::shared_ptr<OverlayMemory> memory) {
  return show_overlay_window(std::move(app), OverlayKind::notes, std::move(memory));
}

asio::awaitable<Result<void>> toggle_help_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState> dock,
                                                 std::shared_ptr<OverlayMemory> memory) {
  return run_window_work(app, [app, dock, memory]() -> Result<void> {
    // Checked in the same main-thread closure that acts on it. A help window that exists but is
    // hidden counts as closed and is opened again.
    if (is_window_visible(*app, "help")) return restore_docked_windows(*app, OverlayKind::help, *memory, *dock);
    return open_on_main(app, OverlayKind::help, *memory);
  });
}

}  // namespace vrix::desktop
