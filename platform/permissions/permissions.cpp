#include "permissions/permissions.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace vrix::platform {

namespace {

// The display named by DISPLAY can be opened: this program is an X client like any other.
bool x_display_opens() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

}  // namespace

bool LinuxPermissions::screen_capture_granted() { return !wayland_ && x_display_opens(); }
bool LinuxPermissions::accessibility_granted() { return !wayland_ && x_display_opens(); }

void LinuxPermissions::request_microphone(std::function<void(int granted)> answer) {
  // The sound server is asked away from the caller's thread (the main thread): it may be slow to
  // answer, and the answer is awaited by the one who asked. A pool that has stopped drops the
  // request unanswered.
  asio::post(*blocking_pool_, [input = input_, answer = std::move(answer)] {
    const bool present = input && input->default_input_device().has_value();
    answer(present ? 1 : 0);
  });
}

}  // namespace vrix::platform
