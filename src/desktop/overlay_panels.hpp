#pragma once
// The four overlay panels: Settings ("panel"), Notes ("notes"), the shortcut help ("help") and
// Practice ("practice"). At most one is on screen; while one is, the docked windows "listen",
// "context" and "input" are hidden, and `OverlayMemory` remembers which of them were visible when
// the first panel of a run opened, so closing the panel shows exactly those again.
//
// Threads: `hide_docked_for_overlay`, `restore_docked_windows`, `finish_panel_window` and the
// practice height run on the main thread; the openers are runtime tasks that do their whole window
// work in one main-thread closure. The `OverlayMemory` lock is therefore only ever taken on the main
// thread and never held across a wait, so a synchronous close (itself on the main thread) cannot
// meet an opener holding it.
#include <functional>
#include <memory>
#include <string_view>

#include "base/async/asio.hpp"
#include "base/result.hpp"
#include "desktop/desktop_states.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

enum class OverlayKind { panel = 0, notes = 1, help = 2, practice = 3 };

std::string_view overlay_label(OverlayKind kind);

// Hides the other overlay panels and the docked windows (taking the snapshot when none is held),
// then moves the panel of `kind`, when it exists, by "main" (`place_overlay`). Fails with "main
// window not found" (nothing hidden), the window layer's text of a failed measurement, or the
// poisoned-lock text (the other panels already hidden).
Result<void> hide_docked_for_overlay(shell::Application& app, OverlayKind kind, OverlayMemory& memory);

// Moves `overlay` by the bar `main`, inside the bar's work area (window_placement.hpp): the bar
// moves to make room when the screen holds both, else the panel is shortened. Fails with the window layer's text of a failed measurement.
Result<void> place_overlay(shell::Application& app, shell::Window& main, shell::Window& overlay);

// Hides the panel of `kind` (reported hidden even when it already was), shows the docked windows
// of the snapshot again, empties the memory and lays the dock out.
Result<void> restore_docked_windows(shell::Application& app, OverlayKind kind, OverlayMemory& memory, DockState& dock);

// The finishing steps every overlay window shares (the panels, the popover, the docked windows), in
// this order: the application an accessory while the window becomes see-through and a floating
// panel, shown, the Dock preference applied again, its focus watched, shown once more. What a kind
// adds (focus, docking, attaching, its report) follows in its own finishing step. Main thread.
void present_overlay_window(shell::Application& app, const std::shared_ptr<shell::Window>& window);

// The finishing step of a newly built overlay panel: a docked, focused panel child of "main",
// reported visible.
void finish_panel_window(shell::Application& app, const std::shared_ptr<shell::Window>& window, std::string_view label);

// The practice window's height: the room from "main"'s bottom to its display's bottom less 66,
// within 720 to 800; 760 when it cannot be measured.
double practice_window_height(shell::Application& app);

// The openers (runtime tasks).
asio::awaitable<Result<void>> show_overlay_window(std::shared_ptr<shell::Application> app, OverlayKind kind,
                                                  std::shared_ptr<OverlayMemory> memory);
asio::awaitable<Result<void>> show_panel_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState> dock,
                                                std::shared_ptr<OverlayMemory> memory);
asio::awaitable<Result<void>> show_notes_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState> dock,
                                                std::shared_ptr<OverlayMemory> memory);
// Shows "help", or, when it is visible, closes it with the dock restored.
asio::awaitable<Result<void>> toggle_help_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState> dock,
                                                 std::shared_ptr<OverlayMemory> memory);

}  // namespace vrix::desktop
