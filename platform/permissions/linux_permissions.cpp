#include "permissions/permissions.hpp"

#include <utility>

namespace vrix::platform {

bool LinuxPermissions::screen_capture_granted() { return !wayland_ && display_opens_(); }
bool LinuxPermissions::accessibility_granted() { return !wayland_ && display_opens_(); }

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
