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

asio::awaitable<Result<void>> open_or_focus_from_task(std::shared_ptr<shell::Application> app, shell::WindowOptions options,
                                                      WindowSetup setup) {
  auto on_main = [app, options = std::move(options), setup = std::move(setup)] { return open_or_focus(*app, options, setup); };
  Result<void> r;
  try {
    r = co_await app->main_thread().run(std::move(on_main));
  } catch (const std::runtime_error& e) {
    r = fail(e.what());  // the event loop has ended
  }
  co_return r;
}

}  // namespace vrix::desktop
