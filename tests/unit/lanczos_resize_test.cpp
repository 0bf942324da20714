// The fixed-point Lanczos reduction against the earlier 22-bit implementation kept here as the
// reference, on every kernel this CPU runs; the bands; and the kept buffers of a frame pipeline.
#include "base/lanczos_resize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "capture/frame_pipeline.hpp"
#include "capture/screen_capture.hpp"
#include "displays/fake_displays.hpp"

namespace vrix::capture {
using image::AxisWeights;
using image::lanczos3_axis_weights;
namespace {

// --- the reference: 32-bit weights with 22 fractional bits, rows then columns ------------------

struct ReferenceWeights {
  // The weights form a table of one row per output pixel, each row `taps` entries long. Row o uses
  // its first count[o] entries, applied to the input pixels from first[o] onwards; the rest stay
  // zero.
  std::vector<std::uint32_t> first, count;
  std::vector<std::int64_t> weights;
  std::uint32_t taps = 0;
};

// One is stored as 1 << 22 = 4194304.
constexpr int kReferenceBits = 22;

// Computes, for one axis, which input pixels feed each output pixel and with what share.
// reference_resize calls it once for each axis whose size changes.
ReferenceWeights reference_weights(std::uint32_t in_size, std::uint32_t out_size) {
  const double scale = double(in_size) / double(out_size);
  // A reduction widens the filter by the scale so that it covers the skipped input pixels; the
  // floor of 1 keeps it from shrinking below its natural width otherwise.
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  ReferenceWeights c;
  // For 300 to 180 the scale is 1.667 and the support 5, which gives 11 taps.
  c.taps = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1;
  c.first.resize(out_size);
  c.count.resize(out_size);
  c.weights.assign(std::size_t{out_size} * c.taps, 0);
  std::vector<double> w(c.taps);
  // The product of sinc(x) and sinc(x/3), cut to zero from 3 outwards. Zero is handled apart
  // because the formula would divide 0 by 0 there.
  auto kernel = [](double x) {
    x = std::abs(x);
    if (x >= 3.0) return 0.0;
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px * (std::sin(px / 3) / (px / 3));
  };
  for (std::uint32_t o = 0; o < out_size; ++o) {
    // Pixel centres sit at half positions. For 300 to 180, output 0 is centred at 0.833 of the
    // input; its window would start at -4, is cut to 0 and ends before 6, leaving six pixels.
    const double center = (o + 0.5) * scale;
    auto lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(center - support + 0.5)), 0);
    auto hi = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(center + support + 0.5)), in_size);
    // Keeps a window from running past its table row and past the end of w.
    hi = std::min<std::int64_t>(hi, lo + c.taps);
    const auto n = static_cast<std::uint32_t>(std::max<std::int64_t>(hi - lo, 0));
    // Windows cut off at a picture edge lose part of their weight. Dividing by the sum below
    // restores a total of one, so a flat area keeps its level up to the border.
    double sum = 0;
    for (std::uint32_t k = 0; k < n; ++k) sum += (w[k] = kernel((double(lo + k) - center + 0.5) / filter_scale));
    c.first[o] = static_cast<std::uint32_t>(lo);
    c.count[o] = n;
    for (std::uint32_t k = 0; k < n; ++k)
      c.weights[std::size_t{o} * c.taps + k] = std::lround(w[k] / (sum != 0 ? sum : 1) * double(1 << kReferenceBits));
  }
  return c;
}

std::uint8_t reference_round(std::int64_t acc) {
  // Adding half a unit before the shift rounds to nearest instead of down: 2.5 levels become 3.
  // The clamp then catches sums that the negative lobes pushed below 0 or above 255.
  acc = (acc + (1 << (kReferenceBits - 1))) >> kReferenceBits;
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(acc, 0, 255));
}

// Packed four-byte pixels in, packed pixels out.
std::vector<std::uint8_t> reference_resize(const std::vector<std::uint8_t>& in, std::uint32_t w, std::uint32_t h,
                                           std::uint32_t ow, std::uint32_t oh) {
  // Heights are reduced first, and the intermediate rows are rounded to eight bits before the
  // widths are. That order and that rounding are part of the reference result. When the height is
  // kept, this copy goes to the second pass unchanged.
  std::vector<std::uint8_t> mid = in;
  if (oh != h) {
    const auto c = reference_weights(h, oh);
    mid.assign(std::size_t{w} * 4 * oh, 0);
    for (std::uint32_t y = 0; y < oh; ++y)
      for (std::size_t i = 0; i < std::size_t{w} * 4; ++i) {
        std::int64_t acc = 0;
        // Steps through the input one whole row at a time, so each byte column, and with it each
        // channel, is filtered by itself.
        for (std::uint32_t k = 0; k < c.count[y]; ++k)
          acc += in[(c.first[y] + k) * std::size_t{w} * 4 + i] * c.weights[y * c.taps + k];
        mid[y * std::size_t{w} * 4 + i] = reference_round(acc);
      }
  }
  if (ow == w) return mid;
  const auto c = reference_weights(w, ow);
  std::vector<std::uint8_t> out(std::size_t{ow} * oh * 4);
  for (std::uint32_t y = 0; y < oh; ++y)
    for (std::uint32_t x = 0; x < ow; ++x)
      for (std::uint32_t ch = 0; ch < 4; ++ch) {
        std::int64_t acc = 0;
        for (std::uint32_t k = 0; k < c.count[x]; ++k)
          acc += mid[(y * std::size_t{w} + c.first[x] + k) * 4 + ch] * c.weights[x * c.taps + k];
        out[(y * std::size_t{ow} + x) * 4 + ch] = reference_round(acc);
      }
  return out;
}

// --- pictures ------------------------------------------------------------------------------------

enum class Pattern { noise, steps, gradient, extremes };

// The generator is seeded from the size alone, so equal arguments give equal bytes, and a failing
// case can be repeated exactly.
std::vector<std::uint8_t> picture(Pattern p, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  std::mt19937 rng(w * 7919u + h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 4; ++c) {
        std::uint8_t v = 0;
        switch (p) {
          case Pattern::noise: v = static_cast<std::uint8_t>(rng()); break;
          case Pattern::steps: v = ((x / 3 + y / 2 + c) % 2) ? 250 : 5; break;
          case Pattern::gradient: v = static_cast<std::uint8_t>((x * 255 / std::max(w, 1u) + y * (c + 1)) & 0xFF); break;
          // Black and white side by side: the negative lobes overshoot and must clamp at 0 and 255.
          case Pattern::extremes: v = (x % 4 < 2) != (y % 4 < 2) ? 255 : 0; break;
        }
        px[(std::size_t{y} * w + x) * 4 + c] = v;
      }
  return px;
}

// `w` and `h` are the input size, `ow` and `oh` the output size, which in the table below is never
// larger. `what` labels the case in a failure message.
struct ResizeCase {
  const char* what;
  Pattern pattern;
  std::uint32_t w, h, ow, oh;
};

const ResizeCase kResizeCases[] = {
    {"noise at 0.6", Pattern::noise, 300, 190, 180, 114},
    {"steps at 0.6", Pattern::steps, 300, 190, 180, 114},
    {"extremes at 0.5", Pattern::extremes, 256, 64, 128, 32},
    {"gradient at 0.675 with odd sides", Pattern::gradient, 257, 131, 173, 88},
    {"noise at 0.192, wide", Pattern::noise, 1000, 10, 192, 2},
    {"noise to one row", Pattern::noise, 40, 9, 40, 1},
    {"noise to one column", Pattern::noise, 9, 40, 1, 40},
    {"one column kept, rows reduced", Pattern::steps, 1, 500, 1, 108},
    {"one row kept, columns reduced", Pattern::steps, 500, 1, 192, 1},
    {"to a single pixel", Pattern::noise, 7, 9, 1, 1},
    {"rows only", Pattern::gradient, 64, 100, 64, 37},
    {"columns only", Pattern::extremes, 100, 20, 33, 20},
    {"nearly kept: 1921 to 1920", Pattern::noise, 1921, 4, 1920, 3},
    // An odd number of rows (the last one without a partner) and widths that end mid-vector.
    {"extremes at 0.6, odd rows", Pattern::extremes, 203, 97, 122, 59},
    {"noise at 0.19, tall", Pattern::noise, 45, 700, 9, 133},
};

// Kernels this CPU lacks are left out, so callers may construct a resizer from each entry. The
// order matters to the reference test, which takes the first entry as the one the others must
// match.
std::vector<ResizeKernel> supported_kernels() {
  std::vector<ResizeKernel> out;
  for (auto k : {ResizeKernel::scalar, ResizeKernel::sse2, ResizeKernel::avx2, ResizeKernel::avx512})
    if (resize_kernel_supported(k)) out.push_back(k);
  return out;
}

TEST(FixedPointLanczos, StaysWithinOneLevelOfTheReferenceOnEveryKernel) {
  for (const auto& c : kResizeCases) {
    const auto in = picture(c.pattern, c.w, c.h);
    const auto want = reference_resize(in, c.w, c.h, c.ow, c.oh);
    std::vector<std::uint8_t> first_kernel_result;
    for (auto kernel : supported_kernels()) {
      Lanczos3Resizer resizer(kernel);
      // The filler makes bytes the resizer fails to write stand out, unless the reference happens
      // to lie within one level of 0xAB.
      std::vector<std::uint8_t> got(want.size(), 0xAB);
      resizer.resize(in.data(), c.w, c.h, std::size_t{c.w} * 4, got.data(), c.ow, c.oh);
      int worst = 0;
      std::size_t worst_at = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(int(got[i]) - int(want[i]));
        if (d > worst) worst = d, worst_at = i;
      }
      EXPECT_LE(worst, 1) << c.what << " on " << resize_kernel_name(kernel) << ": byte " << worst_at << " is "
                          << int(got[worst_at]) << ", the reference " << int(want[worst_at]);
      // Integer arithmetic throughout: the kernels agree to the byte, not just within a level.
      if (first_kernel_result.empty()) first_kernel_result = got;
      else EXPECT_EQ(got, first_kernel_result) << c.what << " on " << resize_kernel_name(kernel);
    }
  }
}

TEST(FixedPointLanczos, ReadsRowsThroughAStrideLongerThanTheRow) {
  // A packed row is 83 * 4 = 332 bytes and the padded stride 352, so a kernel that took the row
  // length for the stride would drift by 20 bytes with each row.
  const std::uint32_t w = 83, h = 61, ow = 50, oh = 37;
  const std::size_t padding = 20;
  const auto packed = picture(Pattern::noise, w, h);
  std::vector<std::uint8_t> padded;
  for (std::uint32_t y = 0; y < h; ++y) {
    padded.insert(padded.end(), packed.begin() + y * w * 4, packed.begin() + (y + 1) * w * 4);
    padded.insert(padded.end(), padding, 0xEE);  // must never reach the result
  }
  for (auto kernel : supported_kernels()) {
    Lanczos3Resizer from_packed(kernel), from_padded(kernel);
    std::vector<std::uint8_t> a(std::size_t{ow} * oh * 4), b(a.size());
    from_packed.resize(packed.data(), w, h, w * 4, a.data(), ow, oh);
    from_padded.resize(padded.data(), w, h, w * 4 + padding, b.data(), ow, oh);
    EXPECT_EQ(a, b) << resize_kernel_name(kernel);
  }
}

// A resizer keeps its weights (and what its kernel derives from them) while the sizes hold; sizes
// that change, even to the same output width, must give what a fresh resizer gives.
TEST(FixedPointLanczos, AKeptResizerFollowsSizesThatChange) {
  struct Step {
    std::uint32_t w, h, ow, oh;
  };
  // The output width stays 180 for five steps while the input width goes 300, 301, 299, 180, 301,
  // so weights kept by output width alone would be stale. The fourth step needs no width reduction
  // at all, and the fifth repeats the second after other sizes have come between.
  const Step steps[] = {{300, 190, 180, 114}, {301, 190, 180, 114}, {299, 120, 180, 60},
                        {180, 60, 180, 30},   {301, 190, 180, 114}, {640, 41, 181, 40}};
  for (auto kernel : supported_kernels()) {
    // Lives across all steps of one kernel, whereas the resizer it is compared with is built anew
    // for each step.
    Lanczos3Resizer kept(kernel);
    for (const auto& step : steps) {
      const auto in = picture(Pattern::noise, step.w, step.h);
      std::vector<std::uint8_t> got(std::size_t{step.ow} * step.oh * 4), fresh(got.size());
      kept.resize(in.data(), step.w, step.h, std::size_t{step.w} * 4, got.data(), step.ow, step.oh);
      Lanczos3Resizer(kernel).resize(in.data(), step.w, step.h, std::size_t{step.w} * 4, fresh.data(), step.ow, step.oh);
      EXPECT_EQ(got, fresh) << step.w << "x" << step.h << " to " << step.ow << "x" << step.oh << " on "
                            << resize_kernel_name(kernel);
    }
  }
}

TEST(FixedPointLanczos, WeightsUseTheMostBitsThatFitAndSumToOne) {
  for (auto [in, out] : {std::array<std::uint32_t, 2>{2880, 1728}, {1800, 1080}, {10000, 1920}, {7, 1}, {40, 39}}) {
    const auto a = lanczos3_axis_weights(in, out);
    EXPECT_EQ(a.precision, 15) << in << " to " << out;
    for (std::uint32_t o = 0; o < out; ++o) {
      // With 15 bits, one is 1 << 15 = 32768, and the weights of each output pixel should add up
      // close to that.
      int sum = 0;
      for (std::uint32_t k = 0; k < a.taps; ++k) sum += a.weights[o * a.taps + k];
      // Each weight rounds on its own; the sum stays within half a unit per tap of one.
      EXPECT_LE(std::abs(sum - (1 << a.precision)), int(a.taps)) << in << " to " << out << " at " << o;
    }
  }
}

TEST(FixedPointLanczos, BandsOnOtherThreadsGiveTheSameBytes) {
  // Large enough to be split into bands.
  const std::uint32_t w = 1500, h = 900, ow = 1000, oh = 600;
  const auto in = picture(Pattern::noise, w, h);
  std::vector<std::uint8_t> whole(std::size_t{ow} * oh * 4), banded(whole.size()), reversed(whole.size());
  // No band runner is passed here, which makes this the baseline for the two banded runs.
  Lanczos3Resizer(fastest_resize_kernel()).resize(in.data(), w, h, w * 4, whole.data(), ow, oh);

  asio::thread_pool pool(3);
  const BandRunner on_pool = pool_band_runner(pool, 3);
  Lanczos3Resizer resizer;
  resizer.resize(in.data(), w, h, w * 4, banded.data(), ow, oh, &on_pool);
  EXPECT_EQ(banded, whole);

  // Bands in any order: none reads rows another band writes.
  std::size_t seen = 0;
  const BandRunner backwards = [&](std::size_t bands, const std::function<void(std::size_t)>& run) {
    // Records how many bands were asked for. Without the later check that there was more than one,
    // the reversed order would prove nothing.
    seen = bands;
    // Runs on the calling thread from the last band to the first; three bands run as 2, 1, 0.
    for (std::size_t i = bands; i-- > 0;) run(i);
  };
  resizer.resize(in.data(), w, h, w * 4, reversed.data(), ow, oh, &backwards);
  EXPECT_GT(seen, 1u);
  EXPECT_EQ(reversed, whole);
  pool.join();
}

TEST(FixedPointLanczos, APoolBusyElsewhereStillFinishesEveryBand) {
  asio::thread_pool pool(1);
  std::mutex gate;
  // Must be locked before the task is posted, or the worker could pass the gate and be free again
  // to take bands.
  std::unique_lock hold(gate);
  asio::post(pool, [&] { std::lock_guard wait(gate); });  // the pool's only thread is taken
  const BandRunner runner = pool_band_runner(pool, 2);
  std::vector<int> ran(9, 0);
  // With the only worker blocked until after this call, the calling thread has to run the bands
  // itself; a runner that merely waited for the pool would hang here. Each band increments its own
  // element, so a skipped band shows as 0 and a repeated one as 2.
  runner(ran.size(), [&](std::size_t i) { ++ran[i]; });
  EXPECT_EQ(ran, std::vector<int>(9, 1));
  // The worker must be let through before the join, which would otherwise wait forever.
  hold.unlock();
  pool.join();
}

// --- the frame pipeline's kept buffers and its BGRX input -----------------------------------

platform::DisplayFrame frame(const platform::DisplayImage& image) {
  return platform::DisplayFrame{image.width, image.height, image.bytes_per_row, image.data, nullptr};
}

TEST(FramePipelineBuffers, BgrxRowsGiveTheSameFileAsRowsReorderedToRgba) {
  for (auto kernel : supported_kernels()) {
    for (auto [w, h, padding] : {std::array<std::uint32_t, 3>{2560, 160, 16}, {640, 400, 0}, {3, 2000, 4}}) {
      // The third size is three pixels wide and 2000 high, so the path is also tried with rows far
      // shorter than a vector.
      const auto grab = platform::synthetic_bgra_image(w, h, padding);
      FramePipeline pipeline(kernel);
      auto url = pipeline.data_url(frame(grab));
      ASSERT_TRUE(url) << url.error();
      auto rgba = bgra_rows_to_rgba(grab);
      ASSERT_TRUE(rgba);
      const FrameSize size = scaled_frame_size(w, h);
      // Builds the expected file from separate steps: reorder to RGBA, resize only if the size
      // changes, then encode. The same kernel is used on both sides, and the URLs are compared
      // whole, so one differing byte in the file fails the case.
      auto jpeg = encode_jpeg(size.width == w && size.height == h ? *rgba : resize_lanczos3(*rgba, size.width, size.height, kernel));
      ASSERT_TRUE(jpeg) << jpeg.error();
      EXPECT_EQ(*url, jpeg_data_url(*jpeg)) << w << "x" << h << " on " << resize_kernel_name(kernel);
    }
  }
}

TEST(FramePipelineBuffers, AKeptPipelineGivesWhatAFreshOneGivesAcrossSizeChanges) {
  const platform::DisplayImage frames[] = {
      platform::synthetic_bgra_image(2400, 300, 8), platform::synthetic_bgra_image(2000, 1200),
      platform::synthetic_bgra_image(800, 600),     platform::synthetic_bgra_image(2400, 300, 8),
      platform::synthetic_bgra_image(1, 1),
  };
  // Serves all frames in turn: the first size, a taller one, a smaller one, the first again and a
  // single pixel. Leftovers from a larger frame or weights from another size would show against
  // the fresh pipeline.
  FramePipeline kept;
  for (const auto& f : frames) {
    FramePipeline fresh;
    auto a = kept.data_url(frame(f));
    auto b = fresh.data_url(frame(f));
    ASSERT_TRUE(a && b) << f.width << "x" << f.height;
    EXPECT_EQ(*a, *b) << f.width << "x" << f.height;
  }
  // A failure leaves nothing behind that changes the next frame.
  EXPECT_EQ(kept.data_url(platform::DisplayFrame{}).error(), kFailedToCopyData);
  // Returns to the first frame straight after the failed empty one, and compares it with a
  // pipeline that has seen nothing else.
  EXPECT_EQ(*kept.data_url(frame(frames[0])), *FramePipeline().data_url(frame(frames[0])));
}

}  // namespace
}  // namespace vrix::capture
