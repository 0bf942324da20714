#include "shortcuts/shortcut_backend.hpp"

namespace vrix::platform {

std::shared_ptr<ShortcutBackend> open_x11_shortcut_backend() { return nullptr; }

}  // namespace vrix::platform
