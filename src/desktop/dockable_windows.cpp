/*
 * Opens two dockable windows through one shared path, with a constant row for what differs between
 * them. An opener hands its window work to run_window_work; that work hides the overlay panels,
 * then either builds the window and leaves the rest to finish, or focuses the existing one and
 * posts redock. Both ways end in dock_child_windows on the shared dock state. A docking failure is
 * logged and does not fail the opener.
 */
#include "desktop/dockable_windows.hpp"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"
#include "desktop/docking.hpp"
#include "desktop/open_or_focus.hpp"
#include "desktop/overlay_panels.hpp"
#include "desktop/window_placement.hpp"
#include "desktop/window_table.hpp"

namespace vrix::desktop {

namespace {

constexpr const char* kTarget = "app_lib";

// One row per dockable window the program builds: what differs between the two.
struct DockableWindow {
  DockWindow kind;
  const char* dock_failure;    // logged by the finishing step
  const char* redock_failure;  // logged by the re-dock step
};

// The rows need static storage: posted steps hold a reference to their row and may run after the
// opener has returned.
constexpr DockableWindow kListen{DockWindow::listen, "Failed to dock listen window: {}",
                                 "Failed to re-dock listen window on reopen: {}"};
constexpr DockableWindow kInput{DockWindow::input, "Failed to dock input window: {}",
                                "Failed to re-dock input window on reopen: {}"};

shell::WindowOptions options_of(const DockableWindow& row) { return window_options(dock_window_label(row.kind)); }

void finish(shell::Application& app, const std::shared_ptr<shell::Window>& window, DockState& dock, const DockableWindow& row) {
  // The position is set before the window is presented; without a start position it stays where it
  // was built.
  if (auto start = overlay_start_position(app)) (void)window->set_position(start->first, start->second);
  present_overlay_window(app, window);
  follow_placement_changes(app, window);
  // The format text comes from the row at run time, so fmt::runtime is needed to bypass the
  // compile-time format check.
  if (auto r = dock_child_windows(app, row.kind, dock); !r) log::error(kTarget, "{}", fmt::format(fmt::runtime(row.dock_failure), r.error()));
  // Sent even when docking failed, because the window is open all the same.
  emit_window_visibility(app, dock_window_label(row.kind), true);
}

void redock(shell::Application& app, DockState& dock, const DockableWindow& row) {
  if (auto r = dock_child_windows(app, row.kind, dock); !r) log::error(kTarget, "{}", fmt::format(fmt::runtime(row.redock_failure), r.error()));
}

// The main-thread step of an opener: panels hidden, the window shown and focused or built, and the
// re-dock or finishing step posted. Reports an existing window visible at once.
Result<void> open_on_main(const std::shared_ptr<shell::Application>& app, const std::shared_ptr<DockState>& dock,
                          const DockableWindow& row) {
  hide_overlay_panels(*app);
  const auto options = options_of(row);
  // The closure shares ownership of the dock state, which must last until the finishing step has
  // run.
  const bool built = VRIX_TRY(open_or_focus_then_finish(app, options, [dock, &row](shell::Application& a, const std::shared_ptr<shell::Window>& w) {
    finish(a, w, *dock, row);
  }));
  // For a new window, finish does the docking and the visibility report, so going on would do both
  // twice.
  if (built) return {};
  // A weak reference keeps a queued step from prolonging the application's life.
  std::weak_ptr<shell::Application> weak = app;
  if (!app->main_thread().post([weak, dock, &row] {
        if (auto a = weak.lock()) redock(*a, *dock, row);
      }))
    return fail("the event loop has ended");
  emit_window_visibility(*app, options.label, true);
  return {};
}

// Not a coroutine itself: it passes on the awaitable of run_window_work, whose closure holds
// copies of both shared pointers.
asio::awaitable<Result<void>> show(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState> dock,
                                   const DockableWindow& row) {
  return run_window_work(app, [app, dock, &row] { return open_on_main(app, dock, row); });
}

}  // namespace

shell::WindowOptions listen_window_options() { return options_of(kListen); }
shell::WindowOptions input_window_options() { return options_of(kInput); }

asio::awaitable<Result<void>> show_listen_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState> dock) {
  return show(std::move(app), std::move(dock), kListen);
}
asio::awaitable<Result<void>> show_input_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState> dock) {
  return show(std::move(app), std::move(dock), kInput);
}

void finish_listen_window(shell::Application& app, const std::shared_ptr<shell::Window>& window, DockState& dock) {
  finish(app, window, dock, kListen);
}
void finish_input_window(shell::Application& app, const std::shared_ptr<shell::Window>& window, DockState& dock) {
  finish(app, window, dock, kInput);
}

// Unlike the finishing step, this leaves position, presentation and the visibility report alone.
void redock_listen_on_reopen(shell::Application& app, DockState& dock) { redock(app, dock, kListen); }
void redock_input_on_reopen(shell::Application& app, DockState& dock) { redock(app, dock, kInput); }

}  // namespace vrix::desktop
