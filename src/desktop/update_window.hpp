#pragma once
// The update window "update": built hidden by `open_update_window` (its page checks for an update in
// the background and shows the window with `show_update_window` when there is one). A close of the
// window by the user quits the application with status 0; a close through `close_update_window`
// only closes the window.
#include "command.hpp"
#include "desktop/onboarding_windows.hpp"
#include "shell/window.hpp"

namespace vrix::desktop {

// True while the next close of "update" is one the program asked for. Created false when the
// update window is first built; one per process.
struct UpdateWindowCloseFlag : ProgramCloseFlag {};


shell::WindowOptions update_window_options();

asio::awaitable<Result<json::Text>> open_update_window(CommandContext& ctx);
Result<json::Text> show_update_window(CommandContext& ctx);
Result<json::Text> close_update_window(CommandContext& ctx);

}  // namespace vrix::desktop
