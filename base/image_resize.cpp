#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/image.hpp"

namespace vrix::image {

namespace {

constexpr double kSupport = 3.0;
// Fixed-point weights: 8-bit samples times weights whose absolute sum stays below 2 fit in 32 bits.
constexpr int kPrecisionBits = 32 - 8 - 2;

double lanczos3(double x) {
  if (x < 0) x = -x;
  if (x >= kSupport) return 0.0;
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return (std::sin(px) / px) * (std::sin(px / kSupport) / (px / kSupport));
}

// For each output coordinate: the first input coordinate and the integer weights of its window.
struct Contributions {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::int32_t> weights;  // `taps` per output coordinate
  std::uint32_t taps = 0;
};

Contributions contributions(std::uint32_t in_size, std::uint32_t out_size) {
  const double scale = double(in_size) / double(out_size);
  const double filter_scale = std::max(scale, 1.0);
  const double support = kSupport * filter_scale;
  Contributions c;
  c.taps = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1;
  c.first.resize(out_size);
  c.count.resize(out_size);
  c.weights.assign(std::size_t{out_size} * c.taps, 0);
  std::vector<double> w(c.taps);
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    auto lo = static_cast<std::int64_t>(std::floor(center - support + 0.5));
    auto hi = static_cast<std::int64_t>(std::floor(center + support + 0.5));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, in_size);
    hi = std::min<std::int64_t>(hi, lo + c.taps);
    double sum = 0;
    const auto n = static_cast<std::uint32_t>(std::max<std::int64_t>(hi - lo, 0));
    for (std::uint32_t k = 0; k < n; ++k) {
      w[k] = lanczos3((double(lo + k) - center + 0.5) / filter_scale);
      sum += w[k];
    }
    c.first[o] = static_cast<std::uint32_t>(lo);
    c.count[o] = n;
    // Edges cut the window short; normalising keeps flat areas flat there too.
    for (std::uint32_t k = 0; k < n; ++k)
      c.weights[std::size_t{o} * c.taps + k] =
          static_cast<std::int32_t>(std::lround(w[k] / (sum != 0 ? sum : 1) * double(1 << kPrecisionBits)));
  }
  return c;
}

inline std::uint8_t clamp8(std::int32_t acc) {
  acc = (acc + (1 << (kPrecisionBits - 1))) >> kPrecisionBits;
  return static_cast<std::uint8_t>(std::clamp(acc, 0, 255));
}

using Channels = std::int32_t __attribute__((vector_size(16)));

RgbaImage resize_horizontal(const RgbaImage& in, std::uint32_t out_w) {
  RgbaImage out{out_w, in.height, std::vector<std::uint8_t>(std::size_t{out_w} * in.height * 4)};
  const Contributions c = contributions(in.width, out_w);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const std::uint8_t* src = in.pixels.data() + std::size_t{y} * in.width * 4;
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * out_w * 4;
    for (std::uint32_t x = 0; x < out_w; ++x) {
      const std::int32_t* w = c.weights.data() + std::size_t{x} * c.taps;
      const std::uint8_t* p = src + std::size_t{c.first[x]} * 4;
      // The four channels of a pixel side by side in one vector register.
      Channels acc = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < c.count[x]; ++k, p += 4) acc += Channels{p[0], p[1], p[2], p[3]} * w[k];
      dst[x * 4 + 0] = clamp8(acc[0]);
      dst[x * 4 + 1] = clamp8(acc[1]);
      dst[x * 4 + 2] = clamp8(acc[2]);
      dst[x * 4 + 3] = clamp8(acc[3]);
    }
  }
  return out;
}

RgbaImage resize_vertical(const RgbaImage& in, std::uint32_t out_h) {
  RgbaImage out{in.width, out_h, std::vector<std::uint8_t>(std::size_t{in.width} * out_h * 4)};
  const Contributions c = contributions(in.height, out_h);
  const std::size_t stride = std::size_t{in.width} * 4;
  std::vector<std::int32_t> acc(stride);
  for (std::uint32_t y = 0; y < out_h; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const std::int32_t* w = c.weights.data() + std::size_t{y} * c.taps;
    for (std::uint32_t k = 0; k < c.count[y]; ++k) {
      const std::uint8_t* row = in.pixels.data() + std::size_t{c.first[y] + k} * stride;
      const std::int32_t wk = w[k];
      for (std::size_t i = 0; i < stride; ++i) acc[i] += row[i] * wk;
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * stride;
    for (std::size_t i = 0; i < stride; ++i) dst[i] = clamp8(acc[i]);
  }
  return out;
}

}  // namespace

RgbaImage resize_lanczos3(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0)
    return RgbaImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // Rows first: the vertical pass runs over contiguous memory and vectorises, so it takes the
  // larger share of the work (the full source width); the horizontal pass then has fewer rows.
  RgbaImage out = image.height == height ? image : resize_vertical(image, height);
  if (out.width != width) out = resize_horizontal(out, width);
  return out;
}

}  // namespace vrix::image
