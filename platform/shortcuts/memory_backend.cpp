/*
 * Keeps global shortcuts purely in memory: combos are recorded in sets under one mutex, with no
 * desktop involved. grab() and ungrab() consult the combos that hold_elsewhere() and
 * refuse_release() marked, and press() plays the keyboard by calling the listener on the caller's
 * own thread.
 */
#include "shortcuts/shortcut_backend.hpp"

namespace vrix::platform {

Result<void> MemoryShortcutBackend::grab(const KeyCombo& combo) {
  std::lock_guard l(mutex_);
  // Only later grabs are refused; a combo already in grabbed_ when it is marked stays there.
  if (held_elsewhere_.contains(combo)) return fail("the key combination " + to_string(combo) + " is held by another program");
  grabbed_.insert(combo);
  return {};
}

Result<void> MemoryShortcutBackend::ungrab(const KeyCombo& combo) {
  std::lock_guard l(mutex_);
  if (refuse_release_.contains(combo)) return fail("the key combination " + to_string(combo) + " cannot be released");
  // Releasing a combo that was not grabbed succeeds too.
  grabbed_.erase(combo);
  return {};
}

void MemoryShortcutBackend::set_listener(ShortcutListener listener) {
  std::lock_guard l(mutex_);
  listener_ = std::move(listener);
}

void MemoryShortcutBackend::hold_elsewhere(std::string_view accelerator) {
  auto combo = parse_accelerator(accelerator);
  if (!combo) return;
  std::lock_guard l(mutex_);
  held_elsewhere_.insert(*combo);
}

void MemoryShortcutBackend::refuse_release(std::string_view accelerator) {
  auto combo = parse_accelerator(accelerator);
  if (!combo) return;
  std::lock_guard l(mutex_);
  refuse_release_.insert(*combo);
}

std::set<KeyCombo> MemoryShortcutBackend::grabbed() const {
  std::lock_guard l(mutex_);
  return grabbed_;
}

bool MemoryShortcutBackend::press(std::string_view accelerator) {
  auto combo = parse_accelerator(accelerator);
  if (!combo) return false;
  ShortcutListener listener;
  {
    std::lock_guard l(mutex_);
    if (!grabbed_.contains(*combo)) return false;
    // Copied so that the call runs without mutex_, which is not recursive: a listener may call
    // grab() or ungrab() itself.
    listener = listener_;
  }
  if (listener) {
    listener(*combo, ShortcutState::pressed);
    listener(*combo, ShortcutState::released);
  }
  return true;
}

}  // namespace vrix::platform
