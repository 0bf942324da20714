#pragma once
// The X display's module: its monitors and grabs, the global key grabs, and whether the display can
// be opened. Its file and entry points, for the program that loads it and the module that defines
// them.
#include <memory>
#include <string>

#include "displays/displays.hpp"
#include "shortcuts/shortcut_backend.hpp"

namespace vrix::platform {

inline constexpr const char* kX11Module = "libvrix-x11.so";
inline constexpr const char* kMakeDisplays = "vrix_make_x11_displays";
using MakeDisplays = void(const std::string& display_name, bool wayland, std::shared_ptr<Displays>& out);
inline constexpr const char* kOpenShortcutBackend = "vrix_open_x11_shortcut_backend";
using OpenShortcutBackend = void(const std::string& display_name, std::shared_ptr<ShortcutBackend>& out);
inline constexpr const char* kDisplayOpens = "vrix_x11_display_opens";
using DisplayOpens = bool();

}  // namespace vrix::platform
