#pragma once
// The GTK desktop as a module of its own, which the program loads only when it opens real windows:
// a headless start never loads GTK, WebKit or the libraries they bring.
//
// The module exports one C entry point (`kDesktopModuleEntry`) that makes the desktop. The program
// reaches the desktop only through that entry point and the virtual functions of `shell::Desktop`,
// so nothing in the program needs the module at link time.
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "gtk/gtk_desktop.hpp"

namespace vrix::gtk {

// The module's file name; it lies next to the program.
inline constexpr const char* kDesktopModuleFile = "libvrix-desktop.so";
inline constexpr const char* kDesktopModuleEntry = "vrix_make_gtk_desktop";

// What the module hands back: the desktop and the call that connects it to the application it
// serves (main thread, before the desktop runs).
struct LoadedDesktop {
  std::shared_ptr<shell::Desktop> desktop;
  std::function<void(const std::shared_ptr<shell::Application>&)> attach;
};

using DesktopEntry = void (*)(const DesktopOptions& options, LoadedDesktop& out);

// Loads the module from `directory` (once per process; a module is never unloaded, as GTK cannot
// be) and makes the desktop. The error names the file and the loader's reason.
Result<LoadedDesktop> load_desktop_module(const std::string& directory, const DesktopOptions& options);

}  // namespace vrix::gtk
