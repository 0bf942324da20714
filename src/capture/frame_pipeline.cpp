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

Result<void> check_grab(const platform::DisplayFrame& grab) {
  if (grab.pixels.empty()) return fail(kFailedToCopyData);
  const std::uint64_t w = grab.width, h = grab.height;
  if (w == 0 || h == 0) return fail(fmt::format("Screen image has no pixels ({}x{})", w, h));
  const std::uint64_t row_bytes = w * 4;
  if (grab.bytes_per_row < row_bytes)
    return fail(fmt::format("Screen image rows of {} bytes are too short for {} pixels", grab.bytes_per_row, w));
  const std::uint64_t complete_rows = grab.pixels.size() / grab.bytes_per_row;
  if (complete_rows < h)
    return fail(fmt::format("Screen image data too short: {} bytes for {}x{} pixels of {} bytes per row",
                            grab.pixels.size(), w, h, grab.bytes_per_row));
  return {};
}

namespace {

platform::DisplayFrame view_of(const platform::DisplayImage& grab) {
  return platform::DisplayFrame{grab.width, grab.height, grab.bytes_per_row, grab.data, nullptr};
}

Result<void> check_encodable(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > 65535 || height > 65535)
    return fail(fmt::format("JPEG encoder: cannot encode a {}x{} picture (each side must be 1 to 65535 pixels)",
                            width, height));
  return {};
}

// The library writes a JFIF 1.01 APP0 header. Version 1.02 only adds optional extension segments,
// which we do not write, so the header is the same apart from its version byte.
Result<void> mark_jfif_102(unsigned char* jpeg, std::size_t size) {
  static constexpr std::uint8_t kApp0[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01};
  if (size < sizeof(kApp0) + 1 || std::memcmp(jpeg, kApp0, sizeof(kApp0)) != 0)
    return fail("JPEG encoder: the file does not start with a JFIF header");
  jpeg[sizeof(kApp0)] = 0x02;
  return {};
}

}  // namespace

Result<RgbaImage> bgra_rows_to_rgba(const platform::DisplayImage& grab) {
  VRIX_TRY(check_grab(view_of(grab)));
  const std::uint64_t h = grab.height, row_bytes = std::uint64_t{grab.width} * 4;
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

struct FramePipeline::Encoder {
  tjhandle handle = tjInitCompress();
  // The encoder's output buffer, kept between frames and grown only for a larger picture.
  unsigned char* buffer = nullptr;
  unsigned long capacity = 0;
  ~Encoder() {
    if (buffer) tjFree(buffer);
    if (handle) tjDestroy(handle);
  }

  // The file of `height` rows of `width` four-byte pixels in `format`; a view into the buffer.
  Result<std::span<unsigned char>> encode(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                          std::size_t stride, int format) {
    VRIX_TRY(check_encodable(width, height));
    if (!handle) return fail(fmt::format("JPEG encoder: {}", tjGetErrorStr2(nullptr)));
    const unsigned long needed = tjBufSize(static_cast<int>(width), static_cast<int>(height), TJSAMP_444);
    if (needed > capacity) {
      if (buffer) tjFree(buffer);
      buffer = tjAlloc(static_cast<int>(needed));
      capacity = buffer ? needed : 0;
      if (!buffer) return fail("JPEG encoder: out of memory");
    }
    unsigned long size = capacity;
    // No progressive flag: baseline sequential with the standard Huffman tables. The fourth byte of
    // each pixel is skipped, which drops the alpha channel.
    const int rc = tjCompress2(handle, pixels, static_cast<int>(width), static_cast<int>(stride),
                               static_cast<int>(height), format, &buffer, &size, TJSAMP_444, kJpegQuality,
                               TJFLAG_NOREALLOC);
    if (rc != 0) return fail(fmt::format("JPEG encoder: {}", tjGetErrorStr2(handle)));
    VRIX_TRY(mark_jfif_102(buffer, size));
    return std::span<unsigned char>(buffer, size);
  }
};

Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage& image) {
  VRIX_TRY(check_encodable(image.width, image.height));
  if (image.pixels.size() < std::size_t{image.width} * image.height * 4)
    return fail("JPEG encoder: the picture holds fewer pixels than its size");
  FramePipeline::Encoder encoder;
  auto jpeg = VRIX_TRY(encoder.encode(image.pixels.data(), image.width, image.height, std::size_t{image.width} * 4, TJPF_RGBX));
  return std::vector<std::uint8_t>(jpeg.begin(), jpeg.end());
}

std::string jpeg_data_url(std::span<const std::uint8_t> jpeg) {
  std::string url = kJpegDataUrlPrefix;
  base64::append_encoded(url, jpeg);
  return url;
}

FramePipeline::FramePipeline(ResizeKernel kernel) : resizer_(kernel), encoder_(std::make_unique<Encoder>()) {}
FramePipeline::~FramePipeline() = default;

Result<std::string> FramePipeline::data_url(const platform::DisplayFrame& grab, const BandRunner* bands) {
  VRIX_TRY(check_grab(grab));
  const FrameSize size = scaled_frame_size(grab.width, grab.height);
  const std::uint8_t* pixels = grab.pixels.data();
  std::size_t stride = grab.bytes_per_row;
  if (size.width != grab.width || size.height != grab.height) {
    scaled_.resize(std::size_t{size.width} * size.height * 4);
    resizer_.resize(pixels, grab.width, grab.height, stride, scaled_.data(), size.width, size.height, bands);
    pixels = scaled_.data();
    stride = std::size_t{size.width} * 4;
  }
  auto jpeg = VRIX_TRY(encoder_->encode(pixels, size.width, size.height, stride, TJPF_BGRX));
  return jpeg_data_url(jpeg);
}

Result<std::string> grab_to_data_url(const platform::DisplayImage& grab) {
  FramePipeline pipeline;
  return pipeline.data_url(view_of(grab));
}

}  // namespace vrix::capture
