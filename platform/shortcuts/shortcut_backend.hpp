#pragma once
// The operating system's side of the global shortcuts: taking a key combination for the whole
// desktop and reporting its presses and releases. The X11 backend grabs the keys on the root
// window; the memory backend (headless mode and tests) only records them and can be told that a
// combination is held by another program.
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "base/result.hpp"
#include "shortcuts/accelerator.hpp"

namespace vrix::platform {

enum class ShortcutState { pressed, released };
using ShortcutListener = std::function<void(const KeyCombo&, ShortcutState)>;

class ShortcutBackend {
 public:
  virtual ~ShortcutBackend() = default;
  // Takes the combination; fails when the desktop refuses it (another program holds it).
  virtual Result<void> grab(const KeyCombo& combo) = 0;
  virtual Result<void> ungrab(const KeyCombo& combo) = 0;
  // Where presses and releases go; called from the backend's own thread.
  virtual void set_listener(ShortcutListener listener) = 0;
};

class MemoryShortcutBackend final : public ShortcutBackend {
 public:
  Result<void> grab(const KeyCombo& combo) override;
  Result<void> ungrab(const KeyCombo& combo) override;
  void set_listener(ShortcutListener listener) override;

  // Makes `accelerator` refuse to be grabbed, as if another program held it.
  void hold_elsewhere(std::string_view accelerator);
  // Makes releasing `accelerator` fail, as a desktop that lost its connection would.
  void refuse_release(std::string_view accelerator);
  std::set<KeyCombo> grabbed() const;
  // Delivers a press (and the release after it) of a grabbed combination; false when not grabbed.
  bool press(std::string_view accelerator);

 private:
  mutable std::mutex mutex_;
  std::set<KeyCombo> grabbed_;
  std::set<KeyCombo> held_elsewhere_;
  std::set<KeyCombo> refuse_release_;
  ShortcutListener listener_;
};

// The X11 backend on the display named `name` (the session's $DISPLAY), or nothing when it is empty
// or cannot be opened.
std::shared_ptr<ShortcutBackend> open_x11_shortcut_backend(const std::string& name);

}  // namespace vrix::platform
