#pragma once
// The Listen window "listen" and the Ask window "input": the two dockable windows the program
// builds itself. Opening one hides the overlay panels, then shows and focuses the existing window
// and docks it again, or builds it and lets a finishing step turn it into a docked overlay panel.
//
// Threads: the openers are coroutines of the runtime; their window work runs on the main thread
// through `MainThread::run`, and the finishing and re-dock steps are posted to the main thread, in
// the order posted, after the opener's own step. The opener answers once the step is posted.
#include <memory>

#include "base/async/asio.hpp"
#include "base/result.hpp"
#include "desktop/desktop_states.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

// The builder settings of the two windows (label, route, size, panel look).
shell::WindowOptions listen_window_options();
shell::WindowOptions input_window_options();

asio::awaitable<Result<void>> show_listen_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState> dock);
asio::awaitable<Result<void>> show_input_window(std::shared_ptr<shell::Application> app, std::shared_ptr<DockState> dock);

// Main thread: a new window becomes a docked overlay panel and is reported visible. A failed
// docking is logged ("Failed to dock listen window: {e}") and the window stays where it is.
void finish_listen_window(shell::Application& app, const std::shared_ptr<shell::Window>& window, DockState& dock);
void finish_input_window(shell::Application& app, const std::shared_ptr<shell::Window>& window, DockState& dock);

// Main thread: an existing window shown again is docked again (a failure is only logged).
void redock_listen_on_reopen(shell::Application& app, DockState& dock);
void redock_input_on_reopen(shell::Application& app, DockState& dock);

}  // namespace vrix::desktop
