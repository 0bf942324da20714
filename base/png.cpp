/*
 * Wraps libpng's simplified API, in which one `png_image` carries the settings, the reading state
 * and the error text of a single call. Each function zeroes that struct, sets its version and puts
 * a guard on it before calling libpng, and no state outlives the call. Failures come back as
 * results, or as an empty optional from `read_size`.
 */
#include "base/png.hpp"

#include <cstring>

#include <fmt/format.h>
#include <png.h>

namespace vrix::png {

namespace {

// Frees the libpng state of a simplified-API image on every path.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

std::string libpng_text(const png_image& image, std::string_view what) {
  return fmt::format("{}: {}", what, image.message[0] ? image.message : "libpng failed");
}

}  // namespace

Result<std::string> encode(Size size, std::span<const std::uint8_t> pixels, std::size_t stride, Channels channels) {
  if (size.width == 0 || size.height == 0) return fail("PNG encoding failed: empty image");
  const std::size_t row = static_cast<std::size_t>(size.width) * 4;
  if (stride < row) return fail("PNG encoding failed: stride shorter than a row");
  // The last row needs its pixels but no padding: 2 x 3 pixels with a stride of 12 take 12 * 2 + 8
  // = 32 bytes, not 36.
  if (pixels.size() < stride * (size.height - 1) + row) return fail("PNG encoding failed: pixel buffer too small");
  // libpng takes the stride as a signed 32-bit number, and a negative one would mean rows stored
  // bottom-up.
  if (stride > static_cast<std::size_t>(INT32_MAX)) return fail("PNG encoding failed: stride too large");

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = size.width;
  image.height = size.height;
  image.format = channels == Channels::rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_BGRA;
  ImageGuard guard{&image};
  png_alloc_size_t length = 0;
  const auto row_stride = static_cast<png_int_32>(stride);
  // With no output buffer, this call only works out the length; the second one writes the bytes.
  if (!png_image_write_to_memory(&image, nullptr, &length, 0, pixels.data(), row_stride, nullptr))
    return fail(libpng_text(image, "PNG encoding failed"));
  std::string out(length, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &length, 0, pixels.data(), row_stride, nullptr))
    return fail(libpng_text(image, "PNG encoding failed"));
  out.resize(length);
  return out;
}

std::optional<Size> read_size(std::string_view png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  return Size{image.width, image.height};
}

Result<Image> decode(std::string_view png, std::uint64_t max_pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return fail(libpng_text(image, "PNG decoding failed"));
  // Widened to 64 bits before multiplying, so two 32-bit sides cannot overflow the product.
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels > max_pixels)
    return fail(fmt::format("PNG decoding failed: {} x {} pixels is over the limit", image.width, image.height));
  // The begin call filled in the file's own format. RGBA must replace it before `PNG_IMAGE_SIZE`,
  // which computes the buffer from it, and before the finish call, which converts to it.
  image.format = PNG_FORMAT_RGBA;
  Image out{Size{image.width, image.height}, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 asks for rows packed without padding.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
    return fail(libpng_text(image, "PNG decoding failed"));
  return out;
}

}  // namespace vrix::png
