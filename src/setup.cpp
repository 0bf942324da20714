#include "setup.hpp"

#include "account/sign_in.hpp"
#include "account/token_store.hpp"
#include "capture/screen_watch_state.hpp"
#include "desktop/window_appearance.hpp"

namespace vrix {

Result<void> setup_app(shell::Application& app) {
  // The shared state objects, the databases and the start-up window work join here, in their fixed
  // order, as their subsystems are built.
  app.state().manage(std::make_shared<capture::ScreenWatchState>());
  app.state().manage(std::make_shared<account::AuthTokenCache>());
  app.state().manage(std::make_shared<account::DeepLinkCodeGuard>());
  account::listen_for_auth_deep_links(app);

  // Main window: a transparent floating panel, then shown (window errors are ignored).
  if (auto main = app.window("main")) {
    desktop::make_window_transparent(*main);
    desktop::make_overlay_panel(app, main);
    (void)main->show();
  }
  return {};
}

}  // namespace vrix
