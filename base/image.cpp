/*
 * Turns PNG or JPEG bytes into packed 8-bit RGBA pictures, encodes pictures as PNG and cuts out
 * parts of them. Both decoders follow one path: read the header, check the size against the
 * limits, allocate, then decode into the buffer. Small guard types release the codec's state on
 * every return, so a failed step can leave at once. Encoding checks the caller's row layout before
 * libpng reads through the raw pointer.
 */
#include "base/image.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace vrix::image {

namespace {

Result<void> check_limits(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits, std::string_view codec) {
  if (width == 0 || height == 0) return fail(fmt::format("{} decoder: the picture has no pixels ({}x{})", codec, width, height));
  if (width > limits.max_width)
    return fail(fmt::format("{} decoder: the picture is {} pixels wide, more than the limit of {}", codec, width, limits.max_width));
  if (height > limits.max_height)
    return fail(fmt::format("{} decoder: the picture is {} pixels high, more than the limit of {}", codec, height, limits.max_height));
  // The sides are already bounded here, so with the default limits the 64-bit product cannot wrap.
  // A picture exactly at the limit passes: 16384 x 16384 x 4 is 1073741824 bytes, equal to the
  // default max_bytes.
  if (width * height * 4 > limits.max_bytes)
    return fail(fmt::format("{} decoder: the picture needs {} bytes, more than the limit of {}", codec, width * height * 4,
                            limits.max_bytes));
  return {};
}

// libpng wants this struct zeroed, with its version set, before the first call. The destructor
// frees what a begun read still holds, as when a limit check returns between the two read calls.
struct PngImage {
  png_image image{};
  PngImage() {
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
  std::string error() const { return fmt::format("PNG decoder: {}", image.message); }
};

struct TjHandle {
  tjhandle handle = tjInitDecompress();
  ~TjHandle() {
    if (handle) tjDestroy(handle);
  }
};

}  // namespace

ImageFormat sniff_format(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() >= sizeof(kPng) && std::memcmp(b.data(), kPng, sizeof(kPng)) == 0) return ImageFormat::png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::jpeg;
  return ImageFormat::other;
}

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return fail(png.error());
  VRIX_TRY(check_limits(png.image.width, png.image.height, limits, "PNG"));
  // Must be set before PNG_IMAGE_SIZE, which derives the bytes per pixel from the format. libpng
  // converts other layouts, such as palette or grey, to this one.
  png.image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = png.image.width;
  out.height = png.image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(png.image));
  if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), 0, nullptr)) return fail(png.error());
  return out;
}

Result<RgbaImage> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  TjHandle tj;
  if (!tj.handle) return fail(fmt::format("JPEG decoder: {}", tjGetErrorStr2(nullptr)));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) != 0)
    return fail(fmt::format("JPEG decoder: {}", tjGetErrorStr2(tj.handle)));
  // Must come before the casts below, which would turn -1 into a huge unsigned width.
  if (width < 0 || height < 0) return fail("JPEG decoder: the picture has a negative size");
  VRIX_TRY(check_limits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limits, "JPEG"));
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  // A nonzero return also covers warnings, such as data that ends early. The picture is then kept
  // as far as it was decoded; a fatal error alone fails.
  if (tjDecompress2(tj.handle, bytes.data(), bytes.size(), out.pixels.data(), width, width * 4, height, TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(tj.handle) == TJERR_FATAL)
    return fail(fmt::format("JPEG decoder: {}", tjGetErrorStr2(tj.handle)));
  return out;
}

Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                                             std::size_t stride, PixelOrder order, PngEffort effort) {
  if (width == 0 || height == 0) return fail("PNG encoder: the picture has no pixels");
  const std::size_t row = std::size_t{width} * 4;
  if (stride < row) return fail("PNG encoder: the rows are shorter than the picture is wide");
  // The last row may come without its padding: 3 pixels wide and 2 high with a stride of 16 needs
  // 16 + 12 = 28 bytes, not 32. The height is at least 1 here, so height - 1 cannot wrap.
  if (pixels.size() < stride * (height - 1) + row) return fail("PNG encoder: the picture holds fewer pixels than its size");
  if (stride > static_cast<std::size_t>(INT32_MAX)) return fail("PNG encoder: the rows are too long");
  PngImage png;
  png.image.width = width;
  png.image.height = height;
  png.image.format = order == PixelOrder::rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_BGRA;
  if (effort == PngEffort::fast) png.image.flags = PNG_IMAGE_FLAG_FAST;
  const auto row_stride = static_cast<png_int_32>(stride);
  // One pass into libpng's own bound for the picture: asking for the exact size first compressed
  // every picture twice. Only the pages written to are touched, so the bound costs little memory.
  png_alloc_size_t capacity = PNG_IMAGE_PNG_SIZE_MAX(png.image);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    // libpng reads and writes this value: the room available on entry, the bytes written or needed
    // on return. Each attempt therefore starts again from capacity.
    png_alloc_size_t size = capacity;
    if (png_image_write_to_memory(&png.image, buffer.get(), &size, 0, pixels.data(), row_stride, nullptr))
      return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
    // A larger size is what the picture needs (the bound's arithmetic fell short); else libpng failed.
    if (size <= capacity) break;
    capacity = size;
  }
  return fail(fmt::format("PNG encoder: {}", png.image.message));
}

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  return encode_png(image.width, image.height, image.pixels, std::size_t{image.width} * 4, PixelOrder::rgba);
}

std::optional<PictureSize> png_size(std::span<const std::uint8_t> bytes) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return std::nullopt;
  return PictureSize{png.image.width, png.image.height};
}

RgbaImage crop(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  RgbaImage out;
  if (x >= image.width || y >= image.height) return out;
  // Subtracting from the picture's width avoids the overflow that x + width could have. In a
  // picture 100 wide, x = 90 and width = 30 give 10 columns.
  out.width = std::min(width, image.width - x);
  out.height = std::min(height, image.height - y);
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  // Source rows lie image.width pixels apart and output rows out.width, so each row needs its own
  // copy.
  for (std::uint32_t row = 0; row < out.height; ++row)
    std::memcpy(out.pixels.data() + std::size_t{row} * out.width * 4,
                image.pixels.data() + (std::size_t{y + row} * image.width + x) * 4, std::size_t{out.width} * 4);
  return out;
}

}  // namespace vrix::image
