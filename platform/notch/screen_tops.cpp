/*
 * Builds a single screen with a simulated notch from two numbers, and parses those numbers from
 * text.
 */
#include "notch/screen_tops.hpp"

#include <charconv>
#include <cmath>

namespace vrix::platform {

std::vector<ScreenTop> DevNotchScreenTops::screens() const {
  auto size = primary_size_ ? primary_size_() : std::nullopt;
  auto [w, h] = size.value_or(std::pair{1920.0, 1080.0});
  ScreenTop s;
  s.width = w;
  s.height = h;
  s.safe_area_top = 32;
  s.left_area_width = x_;
  // What remains right of the notch: on a 1920-point screen, x = 860 and a width of 200 leave 1920
  // - 860 - 200 = 860.
  s.right_area_width = w - x_ - width_;
  return {s};
}

std::optional<std::pair<double, double>> parse_dev_notch(std::string_view text) {
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view t) -> std::optional<double> {
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole part must be consumed, so "12pt" or a second comma fails; `from_chars` accepts
    // "inf" and "nan", hence the finite check.
    if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  auto x = number(text.substr(0, comma));
  auto width = number(text.substr(comma + 1));
  if (!x || !width || *x < 0 || *width <= 0) return std::nullopt;
  return std::pair{*x, *width};
}

}  // namespace vrix::platform
