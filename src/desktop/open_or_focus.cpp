/*
 * Opens a window by label without making a second one: `open_or_focus` looks the label up and
 * creates the window only when it is missing. The other openers wrap it, one by posting the
 * finishing step for later, one by carrying the whole work from a coroutine to the main thread.
 */
#include "desktop/open_or_focus.hpp"

#include <stdexcept>

namespace vrix::desktop {

bool show_and_focus(shell::Application& app, const std::string& label) {
  auto w = app.window(label);
  if (!w) return false;
  (void)w->show();
  (void)w->set_focus();
  return true;
}

Result<void> open_or_focus(shell::Application& app, const shell::WindowOptions& options, const WindowSetup& setup) {
  if (show_and_focus(app, options.label)) return {};
  auto created = VRIX_TRY(app.windows().create(options));
  if (setup) setup(app, created);
  return {};
}

Result<void> post_window_step(const std::shared_ptr<shell::Application>& app, std::shared_ptr<shell::Window> window, WindowSetup step) {
  // The queued step keeps the window alive but not the application.
  std::weak_ptr<shell::Application> weak = app;
  if (!app->main_thread().post([weak, window = std::move(window), step = std::move(step)] {
        if (auto a = weak.lock()) step(*a, window);
      }))
    return fail("the event loop has ended");
  return {};
}

Result<bool> open_or_focus_then_finish(const std::shared_ptr<shell::Application>& app, const shell::WindowOptions& options,
                                       WindowSetup finish) {
  // Stays a success when the window was already open, since the setup closure below then never
  // runs.
  Result<void> posted;
  bool built = false;
  VRIX_TRY(open_or_focus(*app, options, [&](shell::Application&, const std::shared_ptr<shell::Window>& w) {
    built = true;
    posted = post_window_step(app, w, std::move(finish));
  }));
  // The setup closure returns nothing, so a failed post is carried out through `posted`; the new
  // window exists by then.
  VRIX_TRY(std::move(posted));
  return built;
}

asio::awaitable<Result<void>> run_window_work(std::shared_ptr<shell::Application> app, std::function<Result<void>()> body) {
  Result<void> r;
  try {
    r = co_await app->main_thread().run(std::move(body));
  } catch (const std::runtime_error& e) {
    r = fail(e.what());  // the event loop has ended
  }
  co_return r;
}

asio::awaitable<Result<void>> open_or_focus_from_task(std::shared_ptr<shell::Application> app, shell::WindowOptions options,
                                                      WindowSetup setup) {
  // The closure owns the application, options and setup, because this plain function returns
  // before the awaited work runs.
  return run_window_work(app, [app, options = std::move(options), setup = std::move(setup)] {
    return open_or_focus(*app, options, setup);
  });
}

}  // namespace vrix::desktop
