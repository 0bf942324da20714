#pragma once
// PNG coding with libpng: 8-bit, 4-channel pixels in, PNG bytes out, and back. Any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vrix::png {

// The order of the four bytes of one pixel in memory.
enum class Channels { rgba, bgra };

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// `pixels` holds `size.height` rows of `stride` bytes, each starting with `size.width` pixels.
// Fails with libpng's text (an empty image, a stride shorter than a row, a buffer too small).
Result<std::string> encode(Size size, std::span<const std::uint8_t> pixels, std::size_t stride, Channels channels);

// The size in the header of PNG bytes; none when they are not a PNG.
std::optional<Size> read_size(std::string_view png);

struct Image {
  Size size;
  std::vector<std::uint8_t> rgba;  // rows of size.width * 4 bytes, no padding
};

// Decodes PNG bytes to RGBA. An image of more than `max_pixels` pixels is refused before its rows are
// decoded, so a small file that declares a huge image cannot exhaust memory.
Result<Image> decode(std::string_view png, std::uint64_t max_pixels);

}  // namespace vrix::png
