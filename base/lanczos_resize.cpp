#include "base/lanczos_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VRIX_X86_KERNELS 1
#endif

namespace vrix::image {

namespace {

constexpr double kSupport = 3.0;

double lanczos3(double x) {
  if (x < 0) x = -x;
  if (x >= kSupport) return 0.0;
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return (std::sin(px) / px) * (std::sin(px / kSupport) / (px / kSupport));
}

// The rows pass keeps `kBetweenBits` fractional bits in 16-bit values instead of rounding to 8 bits,
// so the columns pass starts from the exact rows' result (to 1/64): the one rounding that is left
// keeps every byte within one level of a reduction in exact arithmetic. Clamped to 0..255 like a
// byte, the values stay below 2^14 and their weighted sums fit the 32-bit lanes of `pmaddwd`.
constexpr int kBetweenBits = 6;
constexpr std::int32_t kBetweenMax = 255 << kBetweenBits;

inline std::int16_t round_between(std::int32_t acc, int precision) {
  const int shift = precision - kBetweenBits;
  acc = (acc + (1 << (shift - 1))) >> shift;
  return static_cast<std::int16_t>(std::clamp(acc, 0, kBetweenMax));
}

inline std::uint8_t round_to_byte(std::int32_t acc, int shift) {
  acc = (acc + (1 << (shift - 1))) >> shift;
  return static_cast<std::uint8_t>(std::clamp(acc, 0, 255));
}

// --- scalar ------------------------------------------------------------------------------------

void rows_scalar(const std::uint8_t* src, std::size_t stride, std::size_t row_values, const AxisWeights& a,
                 std::int16_t* dst, std::uint32_t y0, std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::int16_t* w = a.weights.data() + std::size_t{y} * a.taps;
    const std::uint8_t* top = src + std::size_t{a.first[y]} * stride;
    std::int16_t* out = dst + std::size_t{y} * row_values;
    for (std::size_t i = 0; i < row_values; ++i) {
      std::int32_t acc = 0;
      for (std::uint32_t k = 0; k < a.count[y]; ++k) acc += top[k * stride + i] * w[k];
      out[i] = round_between(acc, a.precision);
    }
  }
}

void columns_scalar(const std::int16_t* src, std::size_t row_values, const AxisWeights& a, std::uint8_t* dst,
                    std::size_t dst_stride, std::uint32_t y0, std::uint32_t y1) {
  const int shift = a.precision + kBetweenBits;
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::int16_t* row = src + std::size_t{y} * row_values;
    std::uint8_t* out = dst + std::size_t{y} * dst_stride;
    for (std::uint32_t x = 0; x < a.out_size; ++x) {
      const std::int16_t* w = a.weights.data() + std::size_t{x} * a.taps;
      const std::int16_t* p = row + std::size_t{a.first[x]} * 4;
      std::int32_t acc[4] = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < a.count[x]; ++k)
        for (std::uint32_t c = 0; c < 4; ++c) acc[c] += p[k * 4 + c] * w[k];
      for (std::uint32_t c = 0; c < 4; ++c) out[x * 4 + c] = round_to_byte(acc[c], shift);
    }
  }
}

#ifdef VRIX_X86_KERNELS

// Two 16-bit weights side by side, as `pmaddwd` pairs them with two interleaved samples.
inline int weight_pair(std::int16_t lo, std::int16_t hi) {
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(lo)) |
                          (static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16));
}

// --- SSE2 (every x86-64 CPU) ---------------------------------------------------------------------

// 16 bytes of two rows, interleaved and multiplied by the weight pair, added to four sums of four.
__attribute__((target("sse2"))) inline void madd_rows_sse2(__m128i a, __m128i b, __m128i w, __m128i acc[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
  const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
  acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), w));
  acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), w));
  acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), w));
  acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), w));
}

__attribute__((target("sse2"))) inline __m128i clamp_between_sse2(__m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(static_cast<short>(kBetweenMax)));
}

__attribute__((target("sse2"))) void rows_sse2(const std::uint8_t* src, std::size_t stride, std::size_t row_values,
                                               const AxisWeights& a, std::int16_t* dst, std::uint32_t y0,
                                               std::uint32_t y1) {
  const int shift_bits = a.precision - kBetweenBits;
  const __m128i half = _mm_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::int16_t* w = a.weights.data() + std::size_t{y} * a.taps;
    const std::uint8_t* top = src + std::size_t{a.first[y]} * stride;
    const std::uint32_t n = a.count[y];
    std::int16_t* out = dst + std::size_t{y} * row_values;
    std::size_t i = 0;
    for (; i + 16 <= row_values; i += 16) {
      __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
      std::uint32_t k = 0;
      for (; k + 2 <= n; k += 2) {
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k * stride + i));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + (k + 1) * stride + i));
        madd_rows_sse2(r0, r1, _mm_set1_epi32(weight_pair(w[k], w[k + 1])), acc);
      }
      if (k < n) {
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k * stride + i));
        madd_rows_sse2(r0, _mm_setzero_si128(), _mm_set1_epi32(weight_pair(w[k], 0)), acc);
      }
      for (auto& v : acc) v = _mm_sra_epi32(_mm_add_epi32(v, half), shift);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), clamp_between_sse2(_mm_packs_epi32(acc[0], acc[1])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), clamp_between_sse2(_mm_packs_epi32(acc[2], acc[3])));
    }
    for (; i < row_values; ++i) {
      std::int32_t acc = 0;
      for (std::uint32_t k = 0; k < n; ++k) acc += top[k * stride + i] * w[k];
      out[i] = round_between(acc, a.precision);
    }
  }
}

// Two pixels (eight 16-bit values) as [c0 of both, c1 of both, ...], times a weight pair.
__attribute__((target("sse2"))) inline __m128i madd_two_pixels_sse2(__m128i px, __m128i w) {
  return _mm_madd_epi16(_mm_unpacklo_epi16(px, _mm_srli_si128(px, 8)), w);
}

__attribute__((target("sse2"))) inline __m128i column_taps_sse2(const std::int16_t* p, const std::int16_t* w,
                                                                std::uint32_t k, std::uint32_t n, __m128i acc) {
  for (; k + 2 <= n; k += 2)
    acc = _mm_add_epi32(acc, madd_two_pixels_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 4)),
                                                  _mm_set1_epi32(weight_pair(w[k], w[k + 1]))));
  if (k < n)
    acc = _mm_add_epi32(acc, madd_two_pixels_sse2(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 4)),
                                                  _mm_set1_epi32(weight_pair(w[k], 0))));
  return acc;
}

__attribute__((target("sse2"))) inline void store_pixel_sse2(__m128i acc, __m128i half, __m128i shift,
                                                             std::uint8_t* out) {
  acc = _mm_sra_epi32(_mm_add_epi32(acc, half), shift);
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(acc, acc), _mm_setzero_si128());
  const int bytes = _mm_cvtsi128_si32(packed);
  std::memcpy(out, &bytes, 4);
}

__attribute__((target("sse2"))) void columns_sse2(const std::int16_t* src, std::size_t row_values,
                                                  const AxisWeights& a, std::uint8_t* dst, std::size_t dst_stride,
                                                  std::uint32_t y0, std::uint32_t y1) {
  const int shift_bits = a.precision + kBetweenBits;
  const __m128i half = _mm_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::int16_t* row = src + std::size_t{y} * row_values;
    std::uint8_t* out = dst + std::size_t{y} * dst_stride;
    for (std::uint32_t x = 0; x < a.out_size; ++x) {
      const std::int16_t* w = a.weights.data() + std::size_t{x} * a.taps;
      const std::int16_t* p = row + std::size_t{a.first[x]} * 4;
      store_pixel_sse2(column_taps_sse2(p, w, 0, a.count[x], _mm_setzero_si128()), half, shift,
                       out + std::size_t{x} * 4);
    }
  }
}

// --- AVX2 ----------------------------------------------------------------------------------------

__attribute__((target("avx2"))) inline void madd_rows_avx2(__m256i a, __m256i b, __m256i w, __m256i acc[4]) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
  const __m256i blo = _mm256_unpacklo_epi8(b, zero), bhi = _mm256_unpackhi_epi8(b, zero);
  acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(_mm256_unpacklo_epi16(alo, blo), w));
  acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(_mm256_unpackhi_epi16(alo, blo), w));
  acc[2] = _mm256_add_epi32(acc[2], _mm256_madd_epi16(_mm256_unpacklo_epi16(ahi, bhi), w));
  acc[3] = _mm256_add_epi32(acc[3], _mm256_madd_epi16(_mm256_unpackhi_epi16(ahi, bhi), w));
}

__attribute__((target("avx2"))) inline __m256i clamp_between_avx2(__m256i v) {
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()),
                          _mm256_set1_epi16(static_cast<short>(kBetweenMax)));
}

__attribute__((target("avx2"))) void rows_avx2(const std::uint8_t* src, std::size_t stride, std::size_t row_values,
                                               const AxisWeights& a, std::int16_t* dst, std::uint32_t y0,
                                               std::uint32_t y1) {
  const int shift_bits = a.precision - kBetweenBits;
  const __m256i half = _mm256_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::int16_t* w = a.weights.data() + std::size_t{y} * a.taps;
    const std::uint8_t* top = src + std::size_t{a.first[y]} * stride;
    const std::uint32_t n = a.count[y];
    std::int16_t* out = dst + std::size_t{y} * row_values;
    std::size_t i = 0;
    for (; i + 32 <= row_values; i += 32) {
      __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                        _mm256_setzero_si256()};
      std::uint32_t k = 0;
      for (; k + 2 <= n; k += 2) {
        const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + k * stride + i));
        const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + (k + 1) * stride + i));
        madd_rows_avx2(r0, r1, _mm256_set1_epi32(weight_pair(w[k], w[k + 1])), acc);
      }
      if (k < n) {
        const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + k * stride + i));
        madd_rows_avx2(r0, _mm256_setzero_si256(), _mm256_set1_epi32(weight_pair(w[k], 0)), acc);
      }
      for (auto& v : acc) v = _mm256_sra_epi32(_mm256_add_epi32(v, half), shift);
      // Unpacking and packing both work within 128-bit lanes: lane 0 holds bytes 0-15 of the 32
      // (values 0-3 in acc[0], 4-7 in acc[1], 8-11 in acc[2], 12-15 in acc[3]), lane 1 bytes 16-31.
      const __m256i v01 = clamp_between_avx2(_mm256_packs_epi32(acc[0], acc[1]));  // 0-7 | 16-23
      const __m256i v23 = clamp_between_avx2(_mm256_packs_epi32(acc[2], acc[3]));  // 8-15 | 24-31
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(v01, v23, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), _mm256_permute2x128_si256(v01, v23, 0x31));
    }
    for (; i < row_values; ++i) {
      std::int32_t acc = 0;
      for (std::uint32_t k = 0; k < n; ++k) acc += top[k * stride + i] * w[k];
      out[i] = round_between(acc, a.precision);
    }
  }
}

__attribute__((target("avx2"))) void columns_avx2(const std::int16_t* src, std::size_t row_values,
                                                  const AxisWeights& a, std::uint8_t* dst, std::size_t dst_stride,
                                                  std::uint32_t y0, std::uint32_t y1) {
  const int shift_bits = a.precision + kBetweenBits;
  const __m128i half = _mm_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::int16_t* row = src + std::size_t{y} * row_values;
    std::uint8_t* out = dst + std::size_t{y} * dst_stride;
    for (std::uint32_t x = 0; x < a.out_size; ++x) {
      const std::int16_t* w = a.weights.data() + std::size_t{x} * a.taps;
      const std::int16_t* p = row + std::size_t{a.first[x]} * 4;
      const std::uint32_t n = a.count[x];
      // Four pixels at a time: pixels 0 and 1 in the low lane, 2 and 3 in the high lane.
      __m256i acc4 = _mm256_setzero_si256();
      std::uint32_t k = 0;
      for (; k + 4 <= n; k += 4) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k * 4));
        const __m256i pairs = _mm256_unpacklo_epi16(px, _mm256_srli_si256(px, 8));
        const int lo = weight_pair(w[k], w[k + 1]), hi = weight_pair(w[k + 2], w[k + 3]);
        acc4 = _mm256_add_epi32(acc4, _mm256_madd_epi16(pairs, _mm256_setr_epi32(lo, lo, lo, lo, hi, hi, hi, hi)));
      }
      __m128i acc = _mm_add_epi32(_mm256_castsi256_si128(acc4), _mm256_extracti128_si256(acc4, 1));
      store_pixel_sse2(column_taps_sse2(p, w, k, n, acc), half, shift, out + std::size_t{x} * 4);
    }
  }
}

#endif  // VRIX_X86_KERNELS

using RowsKernel = void (*)(const std::uint8_t*, std::size_t, std::size_t, const AxisWeights&, std::int16_t*,
                            std::uint32_t, std::uint32_t);
using ColumnsKernel = void (*)(const std::int16_t*, std::size_t, const AxisWeights&, std::uint8_t*, std::size_t,
                               std::uint32_t, std::uint32_t);

struct Kernels {
  RowsKernel rows;
  ColumnsKernel columns;
};

Kernels kernels_of(ResizeKernel k) {
#ifdef VRIX_X86_KERNELS
  if (k == ResizeKernel::avx2 && resize_kernel_supported(k)) return {rows_avx2, columns_avx2};
  if (k != ResizeKernel::scalar && resize_kernel_supported(ResizeKernel::sse2)) return {rows_sse2, columns_sse2};
#else
  (void)k;
#endif
  return {rows_scalar, columns_scalar};
}

// An axis that keeps its size still goes through the 16-bit rows: the source's bytes widened, or the
// rows' values rounded to bytes. Only small pictures reach these (a side already within the limit).
void widen_rows(const std::uint8_t* src, std::size_t stride, std::size_t row_values, std::int16_t* dst,
                std::uint32_t y0, std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::size_t i = 0; i < row_values; ++i)
      dst[y * row_values + i] = static_cast<std::int16_t>(src[y * stride + i] << kBetweenBits);
}

void narrow_rows(const std::int16_t* src, std::size_t row_values, std::uint8_t* dst, std::uint32_t y0,
                 std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::size_t i = 0; i < row_values; ++i)
      dst[y * row_values + i] = round_to_byte(src[y * row_values + i], kBetweenBits);
}

// Below this many output pixels a frame is not worth handing to other threads.
constexpr std::size_t kBandedPixels = 512 * 1024;
constexpr std::uint32_t kRowsPerBand = 64;

}  // namespace

std::string_view resize_kernel_name(ResizeKernel kernel) {
  switch (kernel) {
    case ResizeKernel::scalar: return "scalar";
    case ResizeKernel::sse2: return "sse2";
    case ResizeKernel::avx2: return "avx2";
  }
  return "unknown";
}

bool resize_kernel_supported(ResizeKernel kernel) {
  switch (kernel) {
    case ResizeKernel::scalar: return true;
#ifdef VRIX_X86_KERNELS
    case ResizeKernel::sse2: return __builtin_cpu_supports("sse2");
    case ResizeKernel::avx2: return __builtin_cpu_supports("avx2");
#else
    default: return false;
#endif
  }
  return false;
}

ResizeKernel fastest_resize_kernel() {
  for (auto k : {ResizeKernel::avx2, ResizeKernel::sse2})
    if (resize_kernel_supported(k)) return k;
  return ResizeKernel::scalar;
}

AxisWeights lanczos3_axis_weights(std::uint32_t in_size, std::uint32_t out_size) {
  const double scale = double(in_size) / double(out_size);
  const double filter_scale = std::max(scale, 1.0);
  const double support = kSupport * filter_scale;
  AxisWeights a;
  a.in_size = in_size;
  a.out_size = out_size;
  a.taps = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1;
  a.first.resize(out_size);
  a.count.resize(out_size);
  std::vector<double> normalised(std::size_t{out_size} * a.taps, 0.0);
  double largest = 0;
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    auto lo = static_cast<std::int64_t>(std::floor(center - support + 0.5));
    auto hi = static_cast<std::int64_t>(std::floor(center + support + 0.5));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, in_size);
    hi = std::min<std::int64_t>(hi, lo + a.taps);
    const auto n = static_cast<std::uint32_t>(std::max<std::int64_t>(hi - lo, 0));
    double* w = normalised.data() + std::size_t{o} * a.taps;
    double sum = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      w[k] = lanczos3((double(lo + k) - center + 0.5) / filter_scale);
      sum += w[k];
    }
    // Edges cut the window short; normalising keeps flat areas flat there too.
    for (std::uint32_t k = 0; k < n; ++k) {
      w[k] /= (sum != 0 ? sum : 1);
      largest = std::max(largest, std::abs(w[k]));
    }
    a.first[o] = static_cast<std::uint32_t>(lo);
    a.count[o] = n;
  }
  // As many fractional bits as the largest weight leaves room for in 16 bits (15 when shrinking).
  a.precision = 15;
  while (a.precision > 1 && std::lround(largest * double(1 << a.precision)) > 32767) --a.precision;
  a.weights.resize(normalised.size());
  for (std::size_t i = 0; i < normalised.size(); ++i)
    a.weights[i] = static_cast<std::int16_t>(std::lround(normalised[i] * double(1 << a.precision)));
  return a;
}

Lanczos3Resizer::Lanczos3Resizer(ResizeKernel kernel) : kernel_(kernel) {}

void Lanczos3Resizer::resize(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, std::size_t stride,
                             std::uint8_t* dst, std::uint32_t out_width, std::uint32_t out_height,
                             const BandRunner* bands) {
  const bool filter_rows = height != out_height, filter_columns = width != out_width;
  if (filter_rows && (rows_.in_size != height || rows_.out_size != out_height))
    rows_ = lanczos3_axis_weights(height, out_height);
  if (filter_columns && (columns_.in_size != width || columns_.out_size != out_width))
    columns_ = lanczos3_axis_weights(width, out_width);
  const std::size_t in_row = std::size_t{width} * 4, out_row = std::size_t{out_width} * 4;
  between_.resize(in_row * out_height);
  std::int16_t* between = between_.data();
  const Kernels k = kernels_of(kernel_);
  // A band of output rows: its rows of the first pass, then its columns, while they are in cache.
  auto band = [&](std::uint32_t y0, std::uint32_t y1) {
    if (!filter_rows && !filter_columns) {
      for (std::uint32_t y = y0; y < y1; ++y) std::memcpy(dst + y * out_row, src + y * stride, out_row);
      return;
    }
    if (filter_rows) k.rows(src, stride, in_row, rows_, between, y0, y1);
    else widen_rows(src, stride, in_row, between, y0, y1);
    if (filter_columns) k.columns(between, in_row, columns_, dst, out_row, y0, y1);
    else narrow_rows(between, in_row, dst, y0, y1);
  };
  const std::size_t count = (out_height + kRowsPerBand - 1) / kRowsPerBand;
  auto run_band = [&](std::size_t i) {
    const auto y0 = static_cast<std::uint32_t>(i * kRowsPerBand);
    band(y0, std::min(out_height, y0 + kRowsPerBand));
  };
  const std::size_t pixels = std::size_t{out_width} * out_height;
  if (bands && *bands && pixels >= kBandedPixels && count > 1) {
    (*bands)(count, run_band);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) run_band(i);
}

}  // namespace vrix::image
