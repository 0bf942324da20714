// The program's side of the desktop module: no GTK here, only the loader.
#include <dlfcn.h>

#include <fmt/format.h>

#include "gtk/desktop_module.hpp"

namespace vrix::gtk {

Result<LoadedDesktop> load_desktop_module(const std::string& directory, const DesktopOptions& options) {
  const std::string path = directory + "/" + kDesktopModuleFile;
  // Every symbol resolved now, so a module that does not fit this program fails here with the name
  // of what is missing rather than later in the middle of a window call.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    return fail(fmt::format("cannot load the desktop module {}: {}", path, why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<DesktopEntry>(dlsym(module, kDesktopModuleEntry));
  if (!entry) return fail(fmt::format("the desktop module {} has no entry point {}", path, kDesktopModuleEntry));
  LoadedDesktop out;
  entry(options, out);
  if (!out.desktop || !out.attach) return fail(fmt::format("the desktop module {} made no desktop", path));
  return out;
}

}  // namespace vrix::gtk
