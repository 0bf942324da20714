#include "capture/frame_pipeline.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include <fmt/format.h>

#include "base/base64.hpp"

namespace vrix::capture {

Result<RgbaImage> bgra_rows_to_rgba(const platform::DisplayImage& grab) {
  if (grab.data.empty()) return fail(kFailedToCopyData);
  const std::uint64_t w = grab.width, h = grab.height;
  if (w == 0 || h == 0) return fail(fmt::format("Screen image has no pixels ({}x{})", w, h));
  const std::uint64_t row_bytes = w * 4;
  if (grab.bytes_per_row < row_bytes)
    return fail(fmt::format("Screen image rows of {} bytes are too short for {} pixels", grab.bytes_per_row, w));
  const std::uint64_t complete_rows = grab.data.size() / grab.bytes_per_row;
  if (complete_rows < h)
    return fail(fmt::format("Screen image data too short: {} bytes for {}x{} pixels of {} bytes per row",
                            grab.data.size(), w, h, grab.bytes_per_row));

  RgbaImage out;
  out.width = grab.width;
  out.height = grab.height;
  out.pixels.resize(row_bytes * h);
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint8_t* src = grab.data.data() + y * grab.bytes_per_row;
    std::uint8_t* dst = out.pixels.data() + y * row_bytes;
    for (std::uint64_t i = 0; i < row_bytes; i += 4) {
      dst[i + 0] = src[i + 2];
      dst[i + 1] = src[i + 1];
      dst[i + 2] = src[i + 0];
      dst[i + 3] = src[i + 3];
    }
  }
  return out;
}

FrameSize scaled_frame_size(std::uint32_t width, std::uint32_t height) {
  // fmin ignores an operand that is not a number (0 / 0).
  double s = std::fmin(std::fmin(double(kMaxFrameWidth) / double(width), double(kMaxFrameHeight) / double(height)), 1.0);
  if (!(s < 1.0)) return {width, height};
  auto side = [s](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(double(v) * s)));
  };
  return {side(width), side(height)};
}

namespace {

struct TjCompressor {
  tjhandle handle = tjInitCompress();
  ~TjCompressor() {
    if (handle) tjDestroy(handle);
  }
};

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535)
    return fail(fmt::format("JPEG encoder: cannot encode a {}x{} picture (each side must be 1 to 65535 pixels)",
                            image.width, image.height));
  if (image.pixels.size() < std::size_t{image.width} * image.height * 4)
    return fail("JPEG encoder: the picture holds fewer pixels than its size");
  TjCompressor tj;
  if (!tj.handle) return fail(fmt::format("JPEG encoder: {}", tjGetErrorStr2(nullptr)));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // RGBX: the encoder reads three channels and skips the fourth, which drops the alpha channel.
  // No progressive flag: baseline sequential with the standard Huffman tables.
  int rc = tjCompress2(tj.handle, image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.width * 4),
                       static_cast<int>(image.height), TJPF_RGBX, &out, &size, TJSAMP_444, kJpegQuality, 0);
  std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, tjFree);
  if (rc != 0) return fail(fmt::format("JPEG encoder: {}", tjGetErrorStr2(tj.handle)));
  std::vector<std::uint8_t> jpeg(out, out + size);
  // The library writes a JFIF 1.01 APP0 header. Version 1.02 only adds optional extension
  // segments, which we do not write, so the header is the same apart from its version byte.
  static constexpr std::uint8_t kApp0[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01};
  if (jpeg.size() < sizeof(kApp0) + 1 || std::memcmp(jpeg.data(), kApp0, sizeof(kApp0)) != 0)
    return fail("JPEG encoder: the file does not start with a JFIF header");
  jpeg[sizeof(kApp0)] = 0x02;
  return jpeg;
}

std::string jpeg_data_url(std::span<const std::uint8_t> jpeg) { return kJpegDataUrlPrefix + base64::encode(jpeg); }

Result<std::string> grab_to_data_url(const platform::DisplayImage& grab) {
  auto rgba = bgra_rows_to_rgba(grab);
  if (!rgba) return fail(rgba.error());
  const FrameSize size = scaled_frame_size(rgba->width, rgba->height);
  if (size.width != rgba->width || size.height != rgba->height) *rgba = resize_lanczos3(*rgba, size.width, size.height);
  auto jpeg = encode_jpeg(*rgba);
  if (!jpeg) return fail(jpeg.error());
  return jpeg_data_url(*jpeg);
}

}  // namespace vrix::capture
