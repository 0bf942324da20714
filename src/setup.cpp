#include "setup.hpp"

#include "desktop/window_appearance.hpp"

namespace vrix {

Result<void> setup_app(shell::Application& app) {
  // The shared state objects, the databases and the start-up window work join here, in their fixed
  // order, as their subsystems are built.

  // Main window: a transparent floating panel, then shown (window errors are ignored).
  if (auto main = app.window("main")) {
    desktop::make_window_transparent(*main);
    desktop::make_overlay_panel(app, main);
    (void)main->show();
  }
  return {};
}

}  // namespace vrix
