#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/application.hpp"

namespace vrix {

// Receives every run event of the event loop on the main thread: the exit events stop the
// sessions still running, a reopen brings the first of "auth", "permissions", "update", "main"
// forward.
void on_run_event(shell::Application& app, const shell::RunEvent& event);

// A later launch of the program: shows and focuses "main", unless a window "auth", "permissions"
// or "update" is open. The arguments and directory are not used. Any thread.
void on_second_instance(shell::Application& app, const std::vector<std::string>& args, const std::string& cwd);

// The handler of the main window's events: every focus change re-applies its see-through look and
// its panel behaviour on all workspaces.
std::function<void(const shell::WindowEvent&)> on_main_window_event(shell::Application& app,
                                                                   const std::shared_ptr<shell::Window>& main);

inline constexpr std::chrono::milliseconds kMainWindowRestyleDelay{400};

// Once the main window is shown: after `delay`, has the main thread run `restyle_main_window`.
void schedule_main_window_restyle(shell::Application& app, std::chrono::milliseconds delay);
void restyle_main_window(shell::Application& app);

}  // namespace vrix
