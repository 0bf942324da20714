#pragma once
// The displays of the desktop: which are active, which is the main one, where they lie, what the
// user calls them, and a grab of what one shows.
//
// Identifiers are small unsigned numbers the backend picks; they stay the same for a display while
// it stays connected. Bounds are in points (on the X11 backend one point is one pixel); a grab is
// in pixels. Every call asks the display system afresh: nothing is cached.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vrix::platform {

using DisplayId = std::uint32_t;

// The most displays one query reports; any further display is never listed.
inline constexpr std::size_t kMaxActiveDisplays = 16;

struct DisplayBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Why the active-display query failed: a numeric code, and for the log what the backend knows.
struct DisplayQueryError {
  std::int32_t code = 0;
  std::string reason;
};

// A screen of the desktop with its user-facing name. `number` is the display identifier the screen
// shows; none when the screen does not say (the walk over the screens stops there).
struct ScreenDescription {
  std::optional<DisplayId> number;
  std::string localized_name;
};

// A grab: rows of 32-bit pixels, bytes blue, green, red, alpha, each row `bytes_per_row` long
// (padding at a row's end is not part of the picture). `data` empty: the grab gave no pixels.
struct DisplayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t bytes_per_row = 0;
  std::vector<std::uint8_t> data;
};

// A grab read where it lies: rows of 32-bit pixels, bytes blue, green, red and a fourth of no
// defined value, each row `bytes_per_row` long. `pixels` stays valid and unchanged while `hold` is
// kept (it may hold a buffer the backend reuses for the next grab). `pixels` empty: no pixels.
struct DisplayFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t bytes_per_row = 0;
  std::span<const std::uint8_t> pixels;
  std::shared_ptr<const void> hold;
};

// A frame that owns its grab.
inline DisplayFrame frame_of(DisplayImage image) {
  auto owned = std::make_shared<const DisplayImage>(std::move(image));
  return DisplayFrame{owned->width, owned->height, owned->bytes_per_row, owned->data, owned};
}

// Any thread (the X11 backend serialises its calls on its one connection). Every call is a round
// trip to the display server and a grab copies the screen, so the callers run them on the blocking
// pool, never on a runtime worker.
class Displays {
 public:
  virtual ~Displays() = default;

  // At most `max` active displays, in the display system's order.
  virtual std::expected<std::vector<DisplayId>, DisplayQueryError> active_displays(std::size_t max) = 0;
  virtual bool is_main(DisplayId id) = 0;
  // The display's rectangle in global desktop coordinates, in points.
  virtual DisplayBounds bounds(DisplayId id) = 0;
  // The desktop's screens in their order, each with the display it shows and its name.
  virtual std::vector<ScreenDescription> screens() = 0;
  // The composited picture of the rectangle at the display's native resolution, or the display
  // system's error text when no grab is possible.
  virtual Result<DisplayImage> grab(DisplayId id, const DisplayBounds& rect) = 0;
  // The same picture, for a caller that reads it at once and keeps nothing: a backend may hand out
  // a buffer it keeps between grabs instead of a fresh copy.
  virtual Result<DisplayFrame> grab_frame(DisplayId id, const DisplayBounds& rect) {
    return frame_of(VRIX_TRY(grab(id, rect)));
  }
};

}  // namespace vrix::platform
