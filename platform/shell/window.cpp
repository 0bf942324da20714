#include "shell/window.hpp"

#include <cmath>
#include <limits>

namespace vrix::shell {

std::int32_t to_pixel(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  double r = std::round(value);  // halves away from zero
  if (r <= lo) return std::numeric_limits<std::int32_t>::min();
  if (r >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::uint32_t to_pixel_length(double value) {
  auto v = to_pixel(value);
  return v < 0 ? 0u : static_cast<std::uint32_t>(v);
}

}  // namespace vrix::shell
