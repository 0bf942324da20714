// The X display's backends as one module: the monitors and grabs, the global key grabs and the
// display check of the permissions. Xlib and its extensions are loaded with it, the first time
// the program asks the display anything.
#include "displays/x11_displays.hpp"
#include "displays/x11_module.hpp"
#include "permissions/x_display.hpp"
#include "shortcuts/shortcut_backend.hpp"

#define VRIX_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

VRIX_MODULE_ENTRY void vrix_make_x11_displays(const std::string& display_name, bool wayland,
                                              std::shared_ptr<vrix::platform::Displays>& out) {
  out = std::make_shared<vrix::platform::X11Displays>(display_name, wayland);
}

VRIX_MODULE_ENTRY void vrix_open_x11_shortcut_backend(const std::string& display_name,
                                                      std::shared_ptr<vrix::platform::ShortcutBackend>& out) {
  out = vrix::platform::open_x11_shortcut_backend(display_name);
}

VRIX_MODULE_ENTRY bool vrix_x11_display_opens() { return vrix::platform::x_display_opens(); }

static_assert(std::is_same_v<decltype(vrix_make_x11_displays), vrix::platform::MakeDisplays>);
static_assert(std::is_same_v<decltype(vrix_open_x11_shortcut_backend), vrix::platform::OpenShortcutBackend>);
static_assert(std::is_same_v<decltype(vrix_x11_display_opens), vrix::platform::DisplayOpens>);
