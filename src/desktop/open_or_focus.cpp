#include "desktop/open_or_focus.hpp"

#include <stdexcept>

namespace vrix::desktop {

Result<void> open_or_focus(shell::Application& app, const shell::WindowOptions& options, const WindowSetup& setup) {
  if (auto w = app.window(options.label)) {
    (void)w->show();
    (void)w->set_focus();
    return {};
  }
  auto created = app.windows().create(options);
  if (!created) return fail(created.error());
  if (setup) setup(app, *created);
  return {};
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
  return run_window_work(app, [app, options = std::move(options), setup = std::move(setup)] {
    return open_or_focus(*app, options, setup);
  });
}

}  // namespace vrix::desktop
