#pragma once
// Opening a window that exists at most once (the sign-in window, the update window, …): when its
// label is open it is shown and focused; otherwise it is made from its options and handed to
// `setup` (its appearance, its close handling) before the first show.
//
// Threads: `open_or_focus` on the main thread; `open_or_focus_from_task` from a coroutine, which
// hops to the main thread through `MainThread::run` and never holds its worker while it waits.
#include <functional>
#include <memory>
#include <string>

#include "base/async/asio.hpp"
#include "base/result.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

using WindowSetup = std::function<void(shell::Application&, const std::shared_ptr<shell::Window>&)>;

Result<void> open_or_focus(shell::Application& app, const shell::WindowOptions& options, const WindowSetup& setup = {});

// Shows the window of `label` and gives it focus when it is open (a failure of either is ignored);
// whether it was open.
bool show_and_focus(shell::Application& app, const std::string& label);

// Posts `step` for a window just built, to run on the main thread after the opener's own work (it
// does nothing once the application is gone); "the event loop has ended" when it cannot be posted.
Result<void> post_window_step(const std::shared_ptr<shell::Application>& app, std::shared_ptr<shell::Window> window, WindowSetup step);

// `open_or_focus` for the windows whose setup is a finishing step of its own: a newly built window's
// `finish` is posted as above. Whether the window was built (false: it was open, and is shown and
// focused).
Result<bool> open_or_focus_then_finish(const std::shared_ptr<shell::Application>& app, const shell::WindowOptions& options,
                                       WindowSetup finish);

// Runs a task's window work on the main thread, awaited without holding a worker; "the event loop
// has ended" when it cannot run there.
asio::awaitable<Result<void>> run_window_work(std::shared_ptr<shell::Application> app, std::function<Result<void>()> body);

asio::awaitable<Result<void>> open_or_focus_from_task(std::shared_ptr<shell::Application> app, shell::WindowOptions options,
                                                      WindowSetup setup = {});

}  // namespace vrix::desktop
