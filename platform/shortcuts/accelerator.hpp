#pragma once
// Accelerator texts of the global shortcuts: modifiers and one key joined by "+", such as
// "CommandOrControl+Shift+L". On this desktop "CommandOrControl" (and "CmdOrCtrl", "Command")
// means the Control key and "Super"/"Meta" the logo key. Names are matched ignoring case.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vrix::platform {

enum Modifier : std::uint8_t { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

// A parsed accelerator: two texts naming the same keys give equal combos.
struct KeyCombo {
  std::uint8_t modifiers = 0;
  std::string key;  // canonical key name: "A".."Z", "0".."9", "F1".."F24", "Up", "Space", …
  auto operator<=>(const KeyCombo&) const = default;
};

Result<KeyCombo> parse_accelerator(std::string_view text);
std::string to_string(const KeyCombo& combo);

}  // namespace vrix::platform
