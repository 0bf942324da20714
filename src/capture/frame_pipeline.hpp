#pragma once
// From a display grab to the picture format of every captured frame: the grab's rows reduced to
// fit 1920 x 1080 with a Lanczos filter of support 3 (never enlarged), then a baseline JPEG of
// quality 92 without chroma subsampling and with a JFIF 1.02 header, as a data URL.
//
// The grab's blue, green, red, alpha rows go to the resize and the encoder as they are (the encoder
// reads them as BGRX): reordering them to RGBA first gives the same file, at the cost of a copy.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/image.hpp"
#include "base/result.hpp"
#include "base/lanczos_resize.hpp"
#include "displays/displays.hpp"

namespace vrix::capture {

inline constexpr std::uint32_t kMaxFrameWidth = 1920;
inline constexpr std::uint32_t kMaxFrameHeight = 1080;
inline constexpr int kJpegQuality = 92;
inline constexpr const char* kJpegDataUrlPrefix = "data:image/jpeg;base64,";
inline constexpr const char* kFailedToCopyData = "Failed to copy data";

using image::RgbaImage;
using image::resize_lanczos3;
using image::ResizeKernel;
using image::fastest_resize_kernel;
using image::Lanczos3Resizer;
using image::BandRunner;
using image::resize_kernel_supported;
using image::resize_kernel_name;

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The picture's pixels in row order with the row padding dropped and each pixel reordered from
// blue, green, red, alpha to red, green, blue, alpha. Fails on a grab without pixels, a zero side,
// rows narrower than the picture or fewer bytes than the picture needs.
Result<RgbaImage> bgra_rows_to_rgba(const platform::DisplayImage& grab);

// s = min(1920 / W, 1080 / H, 1); below 1 the size is max(1, round(W s)) x max(1, round(H s)),
// halves rounded away from zero; otherwise the size is kept.
FrameSize scaled_frame_size(std::uint32_t width, std::uint32_t height);

// The JPEG file of the picture without its alpha channel, or the encoder's error text.
Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage& image);

std::string jpeg_data_url(std::span<const std::uint8_t> jpeg);

// The checks of a grab before its pixels are read: the error text of a grab without pixels, with a
// zero side, rows narrower than the picture or fewer bytes than the picture needs.
Result<void> check_grab(const platform::DisplayFrame& grab);

// One frame pipeline keeps its buffers (resize weights and rows, the encoder and its output)
// between frames, so a watch taking a frame a second reuses them instead of allocating tens of
// megabytes each time. Used by one thread at a time.
class FramePipeline {
 public:
  explicit FramePipeline(ResizeKernel kernel = fastest_resize_kernel());
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // The data URL of one grab; with `bands`, a large reduction is split over threads.
  Result<std::string> data_url(const platform::DisplayFrame& grab, const BandRunner* bands = nullptr);

  // The encoder with its output buffer.
  struct Encoder;

 private:
  Lanczos3Resizer resizer_;
  std::vector<std::uint8_t> scaled_;
  std::unique_ptr<Encoder> encoder_;
};

// The whole pipeline for one grab, with buffers of its own.
Result<std::string> grab_to_data_url(const platform::DisplayImage& grab);

}  // namespace vrix::capture
