#pragma once
// The desktop's shared records that start-up creates: docking of the overlay windows, the drag of
// the main bar, what an overlay panel hid, the registered global shortcuts and the hide toggle.
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/shared.hpp"

namespace vrix::desktop {

enum class DockWindow { listen, context, input };

// Captured when a drag starts; nothing in it changes during the drag. Physical pixels.
struct DockDrag {
  DockWindow window;
  double grab_x = 0, grab_y = 0;
  double window_width = 0, window_height = 0;
  double main_x = 0, main_y = 0;
  double main_width = 0, main_height = 0;
};

struct DockRecord {
  bool context_docked = false;
  bool input_docked = false;
  bool listen_docked = false;
  std::optional<DockDrag> drag;
};

using DockState = Shared<struct DockStateTag, DockRecord>;

// The pointer offset from the main bar's position while it is dragged; absent otherwise.
using HudDragState = Shared<struct HudDragStateTag, std::optional<std::pair<double, double>>>;

// Which docked windows were visible when the first overlay panel opened, to show them again.
struct OverlaySnapshot {
  bool listen_visible = false;
  bool context_visible = false;
  bool input_visible = false;
  bool saved = false;  // a snapshot is held; later overlay panels keep it
};

using OverlayMemory = Shared<struct OverlayMemoryTag, OverlaySnapshot>;

// Shortcut action id → the accelerator registered for it, exactly as it was given.
using ShortcutMap = Shared<struct ShortcutMapTag, std::unordered_map<std::string, std::string>>;

// True after the hide shortcut hid the application, until it shows it again.
using HideState = Shared<struct HideStateTag, bool>;

}  // namespace vrix::desktop
