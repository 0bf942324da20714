// The module's entry point.
#include "gtk/desktop_module.hpp"

// The closure copies the pointer before it is moved into `out.desktop`; in the other order
// `attach` would hold null. Both then share ownership.
extern "C" __attribute__((visibility("default"))) void vrix_make_gtk_desktop(const vrix::gtk::DesktopOptions& options,
                                                                             vrix::gtk::LoadedDesktop& out) {
  auto desktop = std::make_shared<vrix::gtk::Desktop>(options);
  out.attach = [desktop](const std::shared_ptr<vrix::shell::Application>& app) { desktop->attach(app); };
  out.desktop = std::move(desktop);
}
