#include "displays/fake_displays.hpp"

#include <fmt/format.h>

namespace vrix::platform {

DisplayImage synthetic_bgra_image(std::uint32_t width, std::uint32_t height, std::size_t row_padding) {
  DisplayImage img;
  img.width = width;
  img.height = height;
  img.bytes_per_row = std::size_t{width} * 4 + row_padding;
  img.data.assign(img.bytes_per_row * height, 0xEE);  // padding bytes stand out if they leak in
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = img.data.data() + y * img.bytes_per_row;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = row + std::size_t{x} * 4;
      p[0] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);  // blue
      p[1] = static_cast<std::uint8_t>((y * 255) / (height ? height : 1));  // green: vertical ramp
      p[2] = static_cast<std::uint8_t>((x * 255) / (width ? width : 1));   // red: horizontal ramp
      p[3] = 0xFF;
    }
  }
  return img;
}

FakeDisplays::FakeDisplays(std::vector<FakeDisplay> displays) : displays_(std::move(displays)) {
  for (const auto& d : displays_) screens_.push_back(ScreenDescription{d.id, fmt::format("Display {}", d.id)});
}

std::expected<std::vector<DisplayId>, DisplayQueryError> FakeDisplays::active_displays(std::size_t max) {
  std::lock_guard l(mutex_);
  if (query_error_) return std::unexpected(*query_error_);
  std::vector<DisplayId> ids;
  for (const auto& d : displays_) {
    if (ids.size() >= max) break;
    ids.push_back(d.id);
  }
  return ids;
}

const FakeDisplay* FakeDisplays::find(DisplayId id) const {
  for (const auto& d : displays_)
    if (d.id == id) return &d;
  return nullptr;
}

bool FakeDisplays::is_main(DisplayId id) {
  std::lock_guard l(mutex_);
  auto* d = find(id);
  return d && d->main;
}

DisplayBounds FakeDisplays::bounds(DisplayId id) {
  std::lock_guard l(mutex_);
  auto* d = find(id);
  return d ? d->bounds : DisplayBounds{};
}

std::vector<ScreenDescription> FakeDisplays::screens() {
  std::lock_guard l(mutex_);
  return screens_;
}

Result<DisplayImage> FakeDisplays::grab(DisplayId id, const DisplayBounds&) {
  std::unique_lock l(mutex_);
  grabbed_.push_back(id);
  cv_.notify_all();
  cv_.wait(l, [&] { return !held_; });
  auto* d = find(id);
  if (!d) return fail(fmt::format("display {} is gone", id));
  if (d->grab_error) return fail(*d->grab_error);
  if (d->image) return *d->image;
  FakeDisplay copy = *d;
  l.unlock();
  return synthetic_bgra_image(copy.pixel_width, copy.pixel_height, copy.row_padding);
}

void FakeDisplays::set_displays(std::vector<FakeDisplay> displays) {
  std::lock_guard l(mutex_);
  displays_ = std::move(displays);
}

void FakeDisplays::set_screens(std::vector<ScreenDescription> screens) {
  std::lock_guard l(mutex_);
  screens_ = std::move(screens);
}

void FakeDisplays::fail_queries(std::optional<DisplayQueryError> error) {
  std::lock_guard l(mutex_);
  query_error_ = std::move(error);
}

void FakeDisplays::set_grab_error(DisplayId id, std::optional<std::string> text) {
  std::lock_guard l(mutex_);
  for (auto& d : displays_)
    if (d.id == id) d.grab_error = text;
}

void FakeDisplays::hold_grabs() {
  std::lock_guard l(mutex_);
  held_ = true;
}

void FakeDisplays::release_grabs() {
  std::lock_guard l(mutex_);
  held_ = false;
  cv_.notify_all();
}

bool FakeDisplays::wait_for_grabs(int n, std::chrono::milliseconds timeout) {
  std::unique_lock l(mutex_);
  return cv_.wait_for(l, timeout, [&] { return static_cast<int>(grabbed_.size()) >= n; });
}

int FakeDisplays::grab_count() const {
  std::lock_guard l(mutex_);
  return static_cast<int>(grabbed_.size());
}

std::vector<DisplayId> FakeDisplays::grabbed_ids() const {
  std::lock_guard l(mutex_);
  return grabbed_;
}

}  // namespace vrix::platform
