#pragma once
// Scripted displays for tests: synthetic pictures, failures on demand, any number of displays, and
// a gate that holds grabs so a test can act while a capture is in progress.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "displays/displays.hpp"

namespace vrix::platform {

struct FakeDisplay {
  DisplayId id = 1;
  bool main = false;
  DisplayBounds bounds{0, 0, 1440, 900};
  // Pixel size of a grab (a display at two pixels per point grabs twice its bounds).
  std::uint32_t pixel_width = 1440;
  std::uint32_t pixel_height = 900;
  // Extra bytes at the end of every row of a grab.
  std::size_t row_padding = 0;
  // When set, a grab fails with this text.
  std::optional<std::string> grab_error;
  // When set, a grab answers exactly this picture instead of the synthetic one.
  std::optional<DisplayImage> image;
};

// The synthetic picture of a fake grab: a deterministic pattern (BGRA, alpha 255) with the given
// row padding, so that a conversion or a resize that mixes channels or rows shows.
DisplayImage synthetic_bgra_image(std::uint32_t width, std::uint32_t height, std::size_t row_padding = 0);

class FakeDisplays final : public Displays {
 public:
  FakeDisplays() = default;
  // Displays and screens named after them ("Display {id}") in the same order.
  explicit FakeDisplays(std::vector<FakeDisplay> displays);

  std::expected<std::vector<DisplayId>, DisplayQueryError> active_displays(std::size_t max) override;
  bool is_main(DisplayId id) override;
  DisplayBounds bounds(DisplayId id) override;
  std::vector<ScreenDescription> screens() override;
  Result<DisplayImage> grab(DisplayId id, const DisplayBounds& rect) override;

  // Script.
  void set_displays(std::vector<FakeDisplay> displays);  // keeps the screens as they are
  void set_screens(std::vector<ScreenDescription> screens);
  void fail_queries(std::optional<DisplayQueryError> error);
  void set_grab_error(DisplayId id, std::optional<std::string> text);

  // While held, grabs wait (after being counted) until `release_grabs`.
  void hold_grabs();
  void release_grabs();
  // Waits until at least `n` grabs have started; false after `timeout`.
  bool wait_for_grabs(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  int grab_count() const;
  std::vector<DisplayId> grabbed_ids() const;

 private:
  const FakeDisplay* find(DisplayId id) const;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<FakeDisplay> displays_;
  std::vector<ScreenDescription> screens_;
  std::optional<DisplayQueryError> query_error_;
  bool held_ = false;
  std::vector<DisplayId> grabbed_;
};

}  // namespace vrix::platform
