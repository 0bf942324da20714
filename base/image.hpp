#pragma once
// Pictures in memory (8-bit RGBA rows), their one resampling filter, and the PNG and JPEG codecs
// every subsystem uses. Decoding takes limits, so a hostile or huge file is refused before its
// pixels are allocated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/lanczos_resize.hpp"
#include "base/result.hpp"

namespace vrix::image {

// Tightly packed 8-bit RGBA.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Lanczos resampling (see lanczos_resize.hpp) to exactly `width` x `height`; 8-bit results clamped.
RgbaImage resize_lanczos3(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                          ResizeKernel kernel = fastest_resize_kernel());

struct DecodeLimits {
  std::uint32_t max_width = 16384;
  std::uint32_t max_height = 16384;
  std::uint64_t max_bytes = std::uint64_t{1} << 30;  // of decoded pixels
};

enum class ImageFormat { png, jpeg, other };
// The format from the leading bytes of the content (names and extensions play no part).
ImageFormat sniff_format(std::span<const std::uint8_t> bytes);

// Each fails with the codec's own text, or with the limit that was exceeded.
Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Result<RgbaImage> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

// The order of the four bytes of one pixel in memory.
enum class PixelOrder { rgba, bgra };
// A picture as another library hands it over: `height` rows of `stride` bytes, each starting with
// `width` pixels in `order` (a PDF engine's BGRA bitmap, rows padded). Fails with the encoder's text
// (no pixels, a stride shorter than a row, a buffer shorter than the rows).
Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                                             std::size_t stride, PixelOrder order);

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};
// The size in the header of PNG bytes; none when they are not a PNG. Nothing is decoded.
std::optional<PictureSize> png_size(std::span<const std::uint8_t> bytes);

// The part of `image` at (x, y) of at most `width` x `height`, cut to the picture's bounds.
RgbaImage crop(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace vrix::image
