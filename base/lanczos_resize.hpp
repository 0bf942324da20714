#pragma once
// The Lanczos reduction of screen frames (sinc(x) sinc(x / 3) for |x| < 3, stretched by the
// reduction factor when shrinking), separable: rows first, then columns.
//
// The weights are 16-bit fixed point, precomputed once per pair of sizes and kept while the sizes
// hold, so a watch that takes the same display every second never computes them again. The
// arithmetic is integer only, so the scalar, SSE2, AVX2 and AVX-512 kernels give the same bytes; the
// kernel is chosen once from the CPU, and may be forced (tests run every kernel the CPU has).
//
// Pixels are any four 8-bit channels: every channel is filtered on its own, so BGRA rows straight
// from a grab give the same result as the same rows reordered to RGBA.
//
// Threads: a resizer is used by one thread at a time; its bands may run on other threads (see
// `BandRunner`), each writing rows of its own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace vrix::image {

enum class ResizeKernel { scalar, sse2, avx2, avx512 };

std::string_view resize_kernel_name(ResizeKernel kernel);
// Whether this CPU can run the kernel (scalar always).
bool resize_kernel_supported(ResizeKernel kernel);
// The fastest kernel this CPU runs.
ResizeKernel fastest_resize_kernel();

// The weights of one axis: for each output coordinate the first input coordinate, the number of
// inputs it reads and `taps` weight slots (unused ones zero), in `precision` fractional bits. `taps`
// is even and larger than every count, so each row of weights ends in at least one zero.
struct AxisWeights {
  std::uint32_t in_size = 0;
  std::uint32_t out_size = 0;
  std::uint32_t taps = 0;
  int precision = 0;
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::int16_t> weights;
};

AxisWeights lanczos3_axis_weights(std::uint32_t in_size, std::uint32_t out_size);

// Runs `run_band(0 .. bands - 1)`, each exactly once, possibly on several threads, and returns
// when all have ended.
using BandRunner = std::function<void(std::size_t bands, const std::function<void(std::size_t)>& run_band)>;

class Lanczos3Resizer {
 public:
  explicit Lanczos3Resizer(ResizeKernel kernel = fastest_resize_kernel());

  ResizeKernel kernel() const { return kernel_; }

  // `src`: `height` rows of `width` four-byte pixels, `stride` bytes apart. `dst`: `out_width` x
  // `out_height` packed pixels. Every side is at least 1. An axis whose size is kept is copied, not
  // filtered. With `bands`, large frames are split into bands of output rows.
  void resize(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, std::size_t stride,
              std::uint8_t* dst, std::uint32_t out_width, std::uint32_t out_height, const BandRunner* bands = nullptr);

 private:
  ResizeKernel kernel_;
  AxisWeights rows_;
  AxisWeights columns_;
  std::vector<std::int16_t> between_;  // each band's rows of the first pass, kept between frames
  std::vector<std::int32_t> column_lanes_;  // the columns' weights as the paired kernel reads them
};

}  // namespace vrix::image
