#pragma once
// What the desktop tells about the top edge of each screen: its frame, the height kept clear at the
// top (the safe area) and the widths of the usable areas left and right of a camera notch. Screens
// without a notch report zero for all three; Linux desktops have no such screens, so the program
// registers no source of these and start-up finds no notch. Tests register one.
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vrix::platform {

struct ScreenTop {
  // The frame in points, origin at the bottom-left of the primary screen, y growing upwards.
  double x = 0, y = 0, width = 0, height = 0;
  double safe_area_top = 0;
  double left_area_width = 0;
  double right_area_width = 0;
};

class ScreenTops {
 public:
  virtual ~ScreenTops() = default;
  // In the desktop's order, the primary screen first. Called on the main thread.
  virtual std::vector<ScreenTop> screens() const = 0;
};

class FixedScreenTops final : public ScreenTops {
 public:
  explicit FixedScreenTops(std::vector<ScreenTop> screens) : screens_(std::move(screens)) {}
  std::vector<ScreenTop> screens() const override { return screens_; }

 private:
  std::vector<ScreenTop> screens_;
};

// A made-up notch for trying the notch window on a desktop that has none (VRIX_DEV_NOTCH=<x>,<width>):
// the primary screen gets a 32-point top safe area, and the areas left and right of the notch that
// starts at x (in points from the screen's left edge) and is width wide.
class DevNotchScreenTops final : public ScreenTops {
 public:
  // `primary_size` gives the primary screen's size in points; nothing stands for 1920 x 1080.
  DevNotchScreenTops(double x, double width, std::function<std::optional<std::pair<double, double>>()> primary_size)
      : x_(x), width_(width), primary_size_(std::move(primary_size)) {}
  std::vector<ScreenTop> screens() const override;

 private:
  double x_, width_;
  std::function<std::optional<std::pair<double, double>>()> primary_size_;
};

// "<x>,<width>" with both numbers finite, x ≥ 0 and width > 0; nothing otherwise.
std::optional<std::pair<double, double>> parse_dev_notch(std::string_view text);

}  // namespace vrix::platform
