#include "permissions/x_display.hpp"

#include <X11/Xlib.h>

namespace vrix::platform {

// This program is an X client like any other.
bool x_display_opens() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

}  // namespace vrix::platform
