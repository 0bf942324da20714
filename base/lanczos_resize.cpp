#include "base/lanczos_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 intrinsics start some results from an undefined value it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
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

// --- the per-row kernels ------------------------------------------------------------------------
//
// A rows kernel makes one row of 16-bit values: the weighted sum of the input rows of output row `y`.
// A columns kernel makes up to two rows of output bytes from such rows. Each output row is made from
// a rows result that is still in cache, instead of a whole frame of 16-bit rows written to memory
// and read back.
//
// The vector kernels read `taps / 2` pairs of taps for every output coordinate, the same number
// everywhere, so that the common counts get loops of a fixed length (`P`, 0 for any other count).
// The slots past an output's `count` are zero and add nothing: in the rows pass they read the
// window's last row again; in the columns pass they read on into the `taps` pixels of zeros that
// end every buffered row.

constexpr int kFixedPairs = 8;

// The weights `w[0]` and `w[1]` as one 32-bit value, the low one first, as `pmaddwd` pairs them
// with two interleaved samples.
inline int weight_pair(const std::int16_t* w) {
  int pair;
  std::memcpy(&pair, w, sizeof pair);
  return pair;
}

// Up to four rows of the columns pass: the AVX-512 kernel makes four at once, AVX2 two, the others
// one after another.
constexpr int kMaxColumnRows = 4;
struct ColumnRows {
  const std::int16_t* in[kMaxColumnRows];
  std::uint8_t* out[kMaxColumnRows];
  int count;  // 1 .. kMaxColumnRows
  // For a kernel that reads rows in pairs of pixels (see `PairedColumns`), its weights.
  const std::int32_t* lanes = nullptr;
};

// The AVX2 kernels keep each buffered row in pairs of pixels: pixels 2m and 2m + 1 as eight values
// c0 c0' c1 c1' c2 c2' c3 c3', so that one `pmaddwd` of a pair against two weights gives each
// channel's share of both pixels, and the columns pass reads two pairs with one 256-bit load and no
// shuffle. The pairs are fixed in the row, so an output pixel whose window starts at an odd pixel
// reads one pair more, its first weight zero. `lanes` holds, for every output pixel, `groups` vectors
// of eight 32-bit weight pairs: pair 2g broadcast in the low 128 bits, pair 2g + 1 in the high.
struct PairedColumns {
  // Vectors per output pixel: enough pairs for the widest window, starting at an odd pixel.
  static std::uint32_t groups(std::uint32_t taps) { return (taps / 2 + 2) / 2; }
  // The values a buffered row must have after its last pixel: what the last vector may read.
  static std::size_t padding_values(std::uint32_t taps) { return std::size_t{groups(taps)} * 16; }
  // Where the value of channel `c` of pixel `x` is kept.
  static std::size_t at(std::size_t x, std::size_t c) { return (x >> 1) * 8 + c * 2 + (x & 1); }

  static std::vector<std::int32_t> lanes(const AxisWeights& a) {
    const std::uint32_t g = groups(a.taps);
    std::vector<std::int32_t> out(std::size_t{a.out_size} * g * 2, 0);
    for (std::uint32_t x = 0; x < a.out_size; ++x) {
      const std::int16_t* w = a.weights.data() + std::size_t{x} * a.taps;
      const std::uint32_t odd = a.first[x] & 1;
      // The weight of slot k of the pairs from pixel first - odd on.
      auto weight = [&](std::uint32_t k) -> std::uint16_t {
        if (k < odd || k - odd >= a.count[x]) return 0;
        return static_cast<std::uint16_t>(w[k - odd]);
      };
      for (std::uint32_t pair = 0; pair < 2 * g; ++pair) {
        const auto value = static_cast<std::int32_t>(std::uint32_t{weight(2 * pair)} | (std::uint32_t{weight(2 * pair + 1)} << 16));
        out[std::size_t{x} * g * 2 + pair] = value;
      }
    }
    return out;
  }
};

void rows_scalar(const std::uint8_t* src, std::size_t stride, std::size_t row_values, const AxisWeights& a,
                 std::uint32_t y, std::int16_t* out) {
  const std::int16_t* w = a.weights.data() + std::size_t{y} * a.taps;
  const std::uint8_t* top = src + std::size_t{a.first[y]} * stride;
  for (std::size_t i = 0; i < row_values; ++i) {
    std::int32_t acc = 0;
    for (std::uint32_t k = 0; k < a.count[y]; ++k) acc += top[k * stride + i] * w[k];
    out[i] = round_between(acc, a.precision);
  }
}

void columns_scalar(const ColumnRows& rows, const AxisWeights& a) {
  const int shift = a.precision + kBetweenBits;
  for (int r = 0; r < rows.count; ++r) {
    for (std::uint32_t x = 0; x < a.out_size; ++x) {
      const std::int16_t* w = a.weights.data() + std::size_t{x} * a.taps;
      const std::int16_t* p = rows.in[r] + std::size_t{a.first[x]} * 4;
      std::int32_t acc[4] = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < a.count[x]; ++k)
        for (std::uint32_t c = 0; c < 4; ++c) acc[c] += p[k * 4 + c] * w[k];
      for (std::uint32_t c = 0; c < 4; ++c) rows.out[r][x * 4 + c] = round_to_byte(acc[c], shift);
    }
  }
}

#ifdef VRIX_X86_KERNELS

// The input rows of one output row, two per pair of taps; past the window, its last row again.
template <int P>
struct WindowRows {
  static constexpr std::size_t kSlots = P > 0 ? std::size_t{2} * P : 1;
  const std::uint8_t* rows[kSlots];
  const std::uint8_t* top;
  std::size_t stride;
  std::uint32_t last;
  WindowRows(const std::uint8_t* src, std::size_t row_stride, const AxisWeights& a, std::uint32_t y)
      : top(src + std::size_t{a.first[y]} * row_stride), stride(row_stride), last(a.count[y] - 1) {
    if constexpr (P > 0)
      for (std::uint32_t k = 0; k < kSlots; ++k) rows[k] = top + std::min(k, last) * stride;
  }
  const std::uint8_t* operator[](std::uint32_t k) const {
    if constexpr (P > 0) return rows[k];
    else return top + std::min(k, last) * stride;
  }
};

// The two input rows below an output row's window, which the next output rows read first. Asked for
// while this row is made, they arrive from memory in time; left to the hardware, a frame larger than
// the cache is read at the pace of many interleaved streams of single rows.
struct RowsAhead {
  const std::uint8_t* rows[2];
  RowsAhead(const std::uint8_t* src, std::size_t stride, const AxisWeights& a, std::uint32_t y) {
    const std::uint32_t end = a.first[y] + a.count[y];
    for (std::uint32_t r = 0; r < 2; ++r) rows[r] = src + std::size_t{std::min(end + r, a.in_size - 1)} * stride;
  }
  void fetch(std::size_t at) const {
    _mm_prefetch(reinterpret_cast<const char*>(rows[0] + at), _MM_HINT_T1);
    _mm_prefetch(reinterpret_cast<const char*>(rows[1] + at), _MM_HINT_T1);
  }
};

// The tail of a row the vectors do not cover.
void rows_tail(const std::uint8_t* src, std::size_t stride, const AxisWeights& a, std::uint32_t y, std::size_t from,
               std::size_t to, std::int16_t* out) {
  const std::int16_t* w = a.weights.data() + std::size_t{y} * a.taps;
  const std::uint8_t* top = src + std::size_t{a.first[y]} * stride;
  for (std::size_t i = from; i < to; ++i) {
    std::int32_t acc = 0;
    for (std::uint32_t k = 0; k < a.count[y]; ++k) acc += top[k * stride + i] * w[k];
    out[i] = round_between(acc, a.precision);
  }
}

// --- SSE2 (every x86-64 CPU) ---------------------------------------------------------------------

// 16 bytes of two rows, interleaved and multiplied by the weight pair, added to four sums of four.
__attribute__((target("sse2"))) inline void madd_rows_sse2(__m128i a, __m128i b, __m128i w, __m128i acc[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);  // a0 b0 a1 b1 ...
  acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
  acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
  acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
  acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
}

__attribute__((target("sse2"))) inline __m128i clamp_between_sse2(__m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(static_cast<short>(kBetweenMax)));
}

template <int P>
__attribute__((target("sse2"))) void rows_sse2(const std::uint8_t* src, std::size_t stride, std::size_t row_values,
                                               const AxisWeights& a, std::uint32_t y, std::int16_t* out) {
  const std::uint32_t pairs = P > 0 ? P : a.taps / 2;
  const int shift_bits = a.precision - kBetweenBits;
  const __m128i half = _mm_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  const std::int16_t* w = a.weights.data() + std::size_t{y} * a.taps;
  const WindowRows<P> rows(src, stride, a, y);
  const RowsAhead ahead(src, stride, a, y);
  std::size_t i = 0;
  for (; i + 16 <= row_values; i += 16) {
    ahead.fetch(i);
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (std::uint32_t q = 0; q < pairs; ++q) {
      const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * q] + i));
      const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * q + 1] + i));
      madd_rows_sse2(r0, r1, _mm_set1_epi32(weight_pair(w + 2 * q)), acc);
    }
    for (auto& v : acc) v = _mm_sra_epi32(_mm_add_epi32(v, half), shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), clamp_between_sse2(_mm_packs_epi32(acc[0], acc[1])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), clamp_between_sse2(_mm_packs_epi32(acc[2], acc[3])));
  }
  rows_tail(src, stride, a, y, i, row_values, out);
}

template <int P>
__attribute__((target("sse2"))) void columns_sse2(const ColumnRows& rows, const AxisWeights& a) {
  const std::uint32_t pairs = P > 0 ? P : a.taps / 2;
  const int shift_bits = a.precision + kBetweenBits;
  const __m128i half = _mm_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  for (int r = 0; r < rows.count; ++r) {
    for (std::uint32_t x = 0; x < a.out_size; ++x) {
      const std::int16_t* w = a.weights.data() + std::size_t{x} * a.taps;
      const std::int16_t* p = rows.in[r] + std::size_t{a.first[x]} * 4;
      __m128i acc = _mm_setzero_si128();
      // Two pixels (eight values) as [c0 of both, c1 of both, ...], times a weight pair.
      for (std::uint32_t q = 0; q < pairs; ++q) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + q * 8));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(px, _mm_srli_si128(px, 8)),
                                                _mm_set1_epi32(weight_pair(w + 2 * q))));
      }
      acc = _mm_sra_epi32(_mm_add_epi32(acc, half), shift);
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(acc, acc), _mm_setzero_si128());
      const int bytes = _mm_cvtsi128_si32(packed);
      std::memcpy(rows.out[r] + std::size_t{x} * 4, &bytes, 4);
    }
  }
}

// --- AVX2 ----------------------------------------------------------------------------------------

__attribute__((target("avx2"))) inline void madd_rows_avx2(__m256i a, __m256i b, __m256i w, __m256i acc[4]) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
  acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
  acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
  acc[2] = _mm256_add_epi32(acc[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
  acc[3] = _mm256_add_epi32(acc[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
}

__attribute__((target("avx2"))) inline __m256i clamp_between_avx2(__m256i v) {
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()),
                          _mm256_set1_epi16(static_cast<short>(kBetweenMax)));
}

// The tail of a row in pairs of pixels (see `PairedColumns`); `from` starts a pair.
void rows_tail_paired(const std::uint8_t* src, std::size_t stride, const AxisWeights& a, std::uint32_t y,
                      std::size_t from, std::size_t to, std::int16_t* out) {
  const std::int16_t* w = a.weights.data() + std::size_t{y} * a.taps;
  const std::uint8_t* top = src + std::size_t{a.first[y]} * stride;
  for (std::size_t i = from; i < to; ++i) {
    std::int32_t acc = 0;
    for (std::uint32_t k = 0; k < a.count[y]; ++k) acc += top[k * stride + i] * w[k];
    out[PairedColumns::at(i / 4, i % 4)] = round_between(acc, a.precision);
  }
  // A last pixel without a partner: the partner's slots hold zeros, as the padding does.
  if ((to / 4) % 2 == 1)
    for (std::size_t c = 0; c < 4; ++c) out[PairedColumns::at(to / 4, c)] = 0;
}

template <int P, bool Paired = false>
__attribute__((target("avx2"))) void rows_avx2(const std::uint8_t* src, std::size_t stride, std::size_t row_values,
                                               const AxisWeights& a, std::uint32_t y, std::int16_t* out) {
  const std::uint32_t pairs = P > 0 ? P : a.taps / 2;
  const int shift_bits = a.precision - kBetweenBits;
  const __m256i half = _mm256_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  const std::int16_t* w = a.weights.data() + std::size_t{y} * a.taps;
  const WindowRows<P> rows(src, stride, a, y);
  const RowsAhead ahead(src, stride, a, y);
  std::size_t i = 0;
  for (; i + 32 <= row_values; i += 32) {
    ahead.fetch(i);
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    for (std::uint32_t q = 0; q < pairs; ++q) {
      const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * q] + i));
      const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * q + 1] + i));
      madd_rows_avx2(r0, r1, _mm256_set1_epi32(weight_pair(w + 2 * q)), acc);
    }
    for (auto& v : acc) v = _mm256_sra_epi32(_mm256_add_epi32(v, half), shift);
    // Unpacking and packing both work within 128-bit lanes: lane 0 holds bytes 0-15 of the 32
    // (values 0-3 in acc[0], 4-7 in acc[1], 8-11 in acc[2], 12-15 in acc[3]), lane 1 bytes 16-31.
    __m256i v01 = clamp_between_avx2(_mm256_packs_epi32(acc[0], acc[1]));  // 0-7 | 16-23
    __m256i v23 = clamp_between_avx2(_mm256_packs_epi32(acc[2], acc[3]));  // 8-15 | 24-31
    if constexpr (Paired) {
      // Each 128 bits are two pixels: c0 c1 c2 c3 c0' c1' c2' c3' to c0 c0' c1 c1' c2 c2' c3 c3'.
      const __m256i to_pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
                                                3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
      v01 = _mm256_shuffle_epi8(v01, to_pairs);
      v23 = _mm256_shuffle_epi8(v23, to_pairs);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(v01, v23, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), _mm256_permute2x128_si256(v01, v23, 0x31));
  }
  if constexpr (Paired) rows_tail_paired(src, stride, a, y, i, row_values, out);
  else rows_tail(src, stride, a, y, i, row_values, out);
}

// One output pixel of up to four rows kept in pairs of pixels: lane L of each row's result holds
// the four channels' sums over the pairs 2g + L; the two lanes are added later. The weights are
// loaded once for all the rows.
template <int G, std::size_t R>
__attribute__((target("avx2"))) inline void paired_pixel_avx2(const std::int16_t* const in[R], std::size_t at,
                                                               const std::int32_t* lanes, std::uint32_t groups,
                                                               __m256i sum[R]) {
  if constexpr (G > 0) groups = G;
#pragma GCC unroll 4
  for (std::size_t r = 0; r < R; ++r) sum[r] = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (std::uint32_t g = 0; g < groups; ++g) {
    // Pairs 2g and 2g + 1, each broadcast over its half.
    const __m256i w = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes + g * 2))),
        _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
#pragma GCC unroll 4
    for (std::size_t r = 0; r < R; ++r)
      sum[r] = _mm256_add_epi32(
          sum[r], _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[r] + at + g * 16)), w));
  }
}

// Two pixels' lane sums as one vector of their rounded channel sums: the first pixel's low, the
// second's high.
__attribute__((target("avx2"))) inline __m256i paired_sums_avx2(__m256i a, __m256i b, __m256i half, __m128i shift) {
  const __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
  return _mm256_sra_epi32(_mm256_add_epi32(sum, half), shift);
}

// Pixels x .. x + 3 as bytes, from the rounded sums of x, x + 1 (`s01`) and x + 2, x + 3 (`s23`).
__attribute__((target("avx2"))) inline __m128i paired_bytes_avx2(__m256i s01, __m256i s23) {
  const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(s01, s23), _mm256_setzero_si256());
  // Per lane: x, x + 2 in the low lane and x + 1, x + 3 in the high one.
  return _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
}

// `R` rows at once.
template <int G, std::size_t R>
__attribute__((target("avx2"))) void columns_avx2_paired_rows(const std::int16_t* const in[R], std::uint8_t* const out[R],
                                                              const std::int32_t* lanes, const AxisWeights& a) {
  const std::uint32_t groups = G > 0 ? G : PairedColumns::groups(a.taps);
  const int shift_bits = a.precision + kBetweenBits;
  const __m256i half = _mm256_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  auto pixel = [&](std::uint32_t x, __m256i sum[R]) __attribute__((target("avx2"))) {
    paired_pixel_avx2<G, R>(in, std::size_t{a.first[x] >> 1} * 8, lanes + std::size_t{x} * groups * 2, groups, sum);
  };
  std::uint32_t x = 0;
  for (; x + 2 <= a.out_size; x += 2) {
    __m256i s0[R], s1[R];
    pixel(x, s0);
    pixel(x + 1, s1);
    __m256i v[R];
#pragma GCC unroll 4
    for (std::size_t r = 0; r < R; ++r) v[r] = paired_sums_avx2(s0[r], s1[r], half, shift);
    // Rows in pairs: two pixels of two rows make one 128-bit pack.
#pragma GCC unroll 2
    for (std::size_t r = 0; r < R; r += 2) {
      const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v[r], v[r + 1 < R ? r + 1 : r]), _mm256_setzero_si256());
      // Low lane: x of row r, x of row r + 1; high lane: x + 1 of each.
      const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
      const __m128i row0 = _mm_unpacklo_epi32(lo, hi);  // x, x + 1 of row r, then of row r + 1
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out[r] + std::size_t{x} * 4), row0);
      if (r + 1 < R && out[r + 1])
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[r + 1] + std::size_t{x} * 4), _mm_srli_si128(row0, 8));
    }
  }
  for (; x < a.out_size; ++x) {
    __m256i s[R];
    pixel(x, s);
    for (std::size_t r = 0; r < R; ++r) {
      if (!out[r]) continue;
      const __m256i v = paired_sums_avx2(s[r], s[r], half, shift);
      const int bytes = _mm_cvtsi128_si32(paired_bytes_avx2(v, v));
      std::memcpy(out[r] + std::size_t{x} * 4, &bytes, 4);
    }
  }
}

template <int G>
__attribute__((target("avx2"))) void columns_avx2_paired(const ColumnRows& rows, const AxisWeights& a) {
  if (rows.count == 4) return columns_avx2_paired_rows<G, 4>(rows.in, rows.out, rows.lanes, a);
  // Fewer rows: two at a time, an odd last one with itself as the partner, which is not stored.
  for (int r = 0; r < rows.count; r += 2) {
    const bool pair = r + 1 < rows.count;
    const std::int16_t* in[2] = {rows.in[r], rows.in[pair ? r + 1 : r]};
    std::uint8_t* out[2] = {rows.out[r], pair ? rows.out[r + 1] : nullptr};
    columns_avx2_paired_rows<G, 2>(in, out, rows.lanes, a);
  }
}

// --- AVX-512 (with the dot-product instructions) ------------------------------------------------
//
// The AVX2 kernels at twice the width: 64 bytes of a row at a time, four rows of the columns pass at
// once (one per 128-bit lane), and `vpdpwssd` multiplying and adding in one step.

#define VRIX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vnni")))

VRIX_AVX512 inline void madd_rows_avx512(__m512i a, __m512i b, __m512i w, __m512i acc[4]) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lo = _mm512_unpacklo_epi8(a, b), hi = _mm512_unpackhi_epi8(a, b);
  acc[0] = _mm512_dpwssd_epi32(acc[0], _mm512_unpacklo_epi8(lo, zero), w);
  acc[1] = _mm512_dpwssd_epi32(acc[1], _mm512_unpackhi_epi8(lo, zero), w);
  acc[2] = _mm512_dpwssd_epi32(acc[2], _mm512_unpacklo_epi8(hi, zero), w);
  acc[3] = _mm512_dpwssd_epi32(acc[3], _mm512_unpackhi_epi8(hi, zero), w);
}

VRIX_AVX512 inline __m512i clamp_between_avx512(__m512i v) {
  return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()),
                          _mm512_set1_epi16(static_cast<short>(kBetweenMax)));
}

template <int P>
VRIX_AVX512 void rows_avx512(const std::uint8_t* src, std::size_t stride, std::size_t row_values,
                             const AxisWeights& a, std::uint32_t y, std::int16_t* out) {
  const std::uint32_t pairs = P > 0 ? P : a.taps / 2;
  const int shift_bits = a.precision - kBetweenBits;
  const __m512i half = _mm512_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  const std::int16_t* w = a.weights.data() + std::size_t{y} * a.taps;
  const WindowRows<P> rows(src, stride, a, y);
  const RowsAhead ahead(src, stride, a, y);
  // Each 128-bit lane L of the packed sums holds values 16L .. 16L + 7 (first) or 16L + 8 .. 16L + 15
  // (second); these pick them back into order, 64 bits at a time.
  const __m512i first_half = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i second_half = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  std::size_t i = 0;
  for (; i + 64 <= row_values; i += 64) {
    ahead.fetch(i);
    __m512i acc[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                      _mm512_setzero_si512()};
    for (std::uint32_t q = 0; q < pairs; ++q)
      madd_rows_avx512(_mm512_loadu_si512(rows[2 * q] + i), _mm512_loadu_si512(rows[2 * q + 1] + i),
                       _mm512_set1_epi32(weight_pair(w + 2 * q)), acc);
    for (auto& v : acc) v = _mm512_sra_epi32(_mm512_add_epi32(v, half), shift);
    const __m512i v01 = clamp_between_avx512(_mm512_packs_epi32(acc[0], acc[1]));
    const __m512i v23 = clamp_between_avx512(_mm512_packs_epi32(acc[2], acc[3]));
    _mm512_storeu_si512(out + i, _mm512_permutex2var_epi64(v01, first_half, v23));
    _mm512_storeu_si512(out + i + 32, _mm512_permutex2var_epi64(v01, second_half, v23));
  }
  rows_tail(src, stride, a, y, i, row_values, out);
}

// One output pixel of four rows, one row in each 128-bit lane: they use the same weights, so one
// broadcast pair serves the four, and each lane sums the four channels of its row's pixel.
template <int P>
VRIX_AVX512 inline __m512i column_pixel_avx512(const std::int16_t* const in[4], std::size_t at,
                                               const std::int16_t* w, std::uint32_t pairs, __m512i half,
                                               __m128i shift) {
  const __m512i interleave = _mm512_broadcast_i32x4(
      _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
  if constexpr (P > 0) pairs = P;
  __m512i acc = _mm512_setzero_si512();
  for (std::uint32_t q = 0; q < pairs; ++q) {
    const std::size_t o = at + q * 8;
    __m512i px = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[0] + o)));
    px = _mm512_inserti32x4(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[1] + o)), 1);
    px = _mm512_inserti32x4(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[2] + o)), 2);
    px = _mm512_inserti32x4(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[3] + o)), 3);
    acc = _mm512_dpwssd_epi32(acc, _mm512_shuffle_epi8(px, interleave), _mm512_set1_epi32(weight_pair(w + 2 * q)));
  }
  return _mm512_sra_epi32(_mm512_add_epi32(acc, half), shift);
}

template <int P>
VRIX_AVX512 void columns_avx512(const ColumnRows& rows, const AxisWeights& a) {
  const std::uint32_t pairs = a.taps / 2;
  const int shift_bits = a.precision + kBetweenBits;
  const __m512i half = _mm512_set1_epi32(1 << (shift_bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(shift_bits);
  // Fewer than four rows: the last one again in the spare lanes, not stored.
  const std::int16_t* in[4];
  for (int r = 0; r < 4; ++r) in[r] = rows.in[std::min(r, rows.count - 1)];
  auto pixel = [&](std::uint32_t x) VRIX_AVX512 {
    return column_pixel_avx512<P>(in, std::size_t{a.first[x]} * 4, a.weights.data() + std::size_t{x} * a.taps, pairs,
                                  half, shift);
  };
  std::uint32_t x = 0;
  for (; x + 4 <= a.out_size; x += 4) {
    const __m512i p01 = _mm512_packs_epi32(pixel(x), pixel(x + 1));
    const __m512i p23 = _mm512_packs_epi32(pixel(x + 2), pixel(x + 3));
    const __m512i bytes = _mm512_packus_epi16(p01, p23);  // per lane: pixels x .. x + 3 of its row
    const __m128i lane[4] = {_mm512_castsi512_si128(bytes), _mm512_extracti32x4_epi32(bytes, 1),
                             _mm512_extracti32x4_epi32(bytes, 2), _mm512_extracti32x4_epi32(bytes, 3)};
    for (int r = 0; r < rows.count; ++r)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.out[r] + std::size_t{x} * 4), lane[r]);
  }
  for (; x < a.out_size; ++x) {
    const __m512i p = pixel(x);
    const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(p, p), p);
    const int lane[4] = {_mm_cvtsi128_si32(_mm512_castsi512_si128(bytes)),
                         _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(bytes, 1)),
                         _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(bytes, 2)),
                         _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(bytes, 3))};
    for (int r = 0; r < rows.count; ++r) std::memcpy(rows.out[r] + std::size_t{x} * 4, &lane[r], 4);
  }
}

#undef VRIX_AVX512

#endif  // VRIX_X86_KERNELS

using RowsKernel = void (*)(const std::uint8_t*, std::size_t, std::size_t, const AxisWeights&, std::uint32_t,
                            std::int16_t*);
using ColumnsKernel = void (*)(const ColumnRows&, const AxisWeights&);

// A kernel's loops of each fixed length (index 0: any length).
template <template <int> class Kernel, class Fn, int... P>
constexpr Fn fixed_length(std::uint32_t pairs, std::integer_sequence<int, P...>) {
  constexpr Fn table[] = {Kernel<P>::fn...};
  return table[pairs <= kFixedPairs ? pairs : 0];
}

struct Kernels {
  // The rows pass into the layout the columns pass reads, and into plain rows for a frame whose
  // columns are kept (rounded straight to bytes).
  RowsKernel rows = rows_scalar;
  RowsKernel plain_rows = rows_scalar;
  ColumnsKernel columns = columns_scalar;
  // The columns pass reads rows kept in pairs of pixels (see `PairedColumns`).
  bool paired = false;
};

#ifdef VRIX_X86_KERNELS
template <int P> struct RowsSse2 { static constexpr RowsKernel fn = rows_sse2<P>; };
template <int P> struct ColumnsSse2 { static constexpr ColumnsKernel fn = columns_sse2<P>; };
template <int P> struct RowsAvx2 { static constexpr RowsKernel fn = rows_avx2<P>; };
template <int P> struct PairedRowsAvx2 { static constexpr RowsKernel fn = rows_avx2<P, true>; };
template <int G> struct PairedColumnsAvx2 { static constexpr ColumnsKernel fn = columns_avx2_paired<G>; };
template <int P> struct RowsAvx512 { static constexpr RowsKernel fn = rows_avx512<P>; };
template <int P> struct ColumnsAvx512 { static constexpr ColumnsKernel fn = columns_avx512<P>; };
#endif

Kernels kernels_of(ResizeKernel k, const AxisWeights& rows, const AxisWeights& columns) {
  Kernels out;
#ifdef VRIX_X86_KERNELS
  using Lengths = std::make_integer_sequence<int, kFixedPairs + 1>;
  if (k == ResizeKernel::avx512 && resize_kernel_supported(k)) {
    out.rows = out.plain_rows = fixed_length<RowsAvx512, RowsKernel>(rows.taps / 2, Lengths{});
    out.columns = fixed_length<ColumnsAvx512, ColumnsKernel>(columns.taps / 2, Lengths{});
  } else if (k != ResizeKernel::scalar && k != ResizeKernel::sse2 && resize_kernel_supported(ResizeKernel::avx2)) {
    out.rows = fixed_length<PairedRowsAvx2, RowsKernel>(rows.taps / 2, Lengths{});
    out.plain_rows = fixed_length<RowsAvx2, RowsKernel>(rows.taps / 2, Lengths{});
    out.columns = fixed_length<PairedColumnsAvx2, ColumnsKernel>(PairedColumns::groups(columns.taps), Lengths{});
    out.paired = true;
  } else if (k != ResizeKernel::scalar && resize_kernel_supported(ResizeKernel::sse2)) {
    out.rows = out.plain_rows = fixed_length<RowsSse2, RowsKernel>(rows.taps / 2, Lengths{});
    out.columns = fixed_length<ColumnsSse2, ColumnsKernel>(columns.taps / 2, Lengths{});
  }
#else
  (void)k, (void)rows, (void)columns;
#endif
  return out;
}

// An axis that keeps its size still goes through the 16-bit rows: the source's bytes widened, or the
// rows' values rounded to bytes. Only small pictures reach these (a side already within the limit).
void widen_row(const std::uint8_t* src, std::size_t row_values, std::int16_t* dst, bool paired) {
  if (!paired) {
    for (std::size_t i = 0; i < row_values; ++i) dst[i] = static_cast<std::int16_t>(src[i] << kBetweenBits);
    return;
  }
  for (std::size_t i = 0; i < row_values; ++i)
    dst[PairedColumns::at(i / 4, i % 4)] = static_cast<std::int16_t>(src[i] << kBetweenBits);
  if ((row_values / 4) % 2 == 1)
    for (std::size_t c = 0; c < 4; ++c) dst[PairedColumns::at(row_values / 4, c)] = 0;
}

void narrow_row(const std::int16_t* src, std::size_t row_values, std::uint8_t* dst) {
  for (std::size_t i = 0; i < row_values; ++i) dst[i] = round_to_byte(src[i], kBetweenBits);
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
    case ResizeKernel::avx512: return "avx512";
  }
  return "unknown";
}

bool resize_kernel_supported(ResizeKernel kernel) {
  switch (kernel) {
    case ResizeKernel::scalar: return true;
#ifdef VRIX_X86_KERNELS
    case ResizeKernel::sse2: return __builtin_cpu_supports("sse2");
    case ResizeKernel::avx2: return __builtin_cpu_supports("avx2");
    case ResizeKernel::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vnni");
#else
    default: return false;
#endif
  }
  return false;
}

ResizeKernel fastest_resize_kernel() {
  for (auto k : {ResizeKernel::avx512, ResizeKernel::avx2, ResizeKernel::sse2})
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
  const std::uint32_t window = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1;
  a.first.resize(out_size);
  a.count.resize(out_size);
  std::vector<double> normalised(std::size_t{out_size} * window, 0.0);
  double largest = 0;
  std::uint32_t widest = 1;
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    auto lo = static_cast<std::int64_t>(std::floor(center - support + 0.5));
    auto hi = static_cast<std::int64_t>(std::floor(center + support + 0.5));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, in_size);
    hi = std::min<std::int64_t>(hi, lo + window);
    const auto n = static_cast<std::uint32_t>(std::max<std::int64_t>(hi - lo, 0));
    double* w = normalised.data() + std::size_t{o} * window;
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
    widest = std::max(widest, n);
  }
  // Whole pairs of slots for the widest window; an odd count's slot after its last weight is zero.
  a.taps = widest + (widest & 1);
  // As many fractional bits as the largest weight leaves room for in 16 bits (15 when shrinking).
  a.precision = 15;
  while (a.precision > 1 && std::lround(largest * double(1 << a.precision)) > 32767) --a.precision;
  a.weights.assign(std::size_t{out_size} * a.taps, 0);
  for (std::uint32_t o = 0; o < out_size; ++o)
    for (std::uint32_t k = 0; k < a.count[o]; ++k)
      a.weights[std::size_t{o} * a.taps + k] =
          static_cast<std::int16_t>(std::lround(normalised[std::size_t{o} * window + k] * double(1 << a.precision)));
  return a;
}

Lanczos3Resizer::Lanczos3Resizer(ResizeKernel kernel) : kernel_(kernel) {}

void Lanczos3Resizer::resize(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, std::size_t stride,
                             std::uint8_t* dst, std::uint32_t out_width, std::uint32_t out_height,
                             const BandRunner* bands) {
  const std::size_t in_row = std::size_t{width} * 4, out_row = std::size_t{out_width} * 4;
  if (width == out_width && height == out_height) {
    for (std::uint32_t y = 0; y < out_height; ++y) std::memcpy(dst + y * out_row, src + y * stride, out_row);
    return;
  }
  const bool filter_rows = height != out_height, filter_columns = width != out_width;
  if (filter_rows && (rows_.in_size != height || rows_.out_size != out_height))
    rows_ = lanczos3_axis_weights(height, out_height);
  if (filter_columns && (columns_.in_size != width || columns_.out_size != out_width)) {
    columns_ = lanczos3_axis_weights(width, out_width);
    column_lanes_.clear();
  }
  const std::size_t count = (out_height + kRowsPerBand - 1) / kRowsPerBand;
  const Kernels k = kernels_of(kernel_, rows_, columns_);
  const bool paired = filter_columns && k.paired;
  if (paired && column_lanes_.empty()) column_lanes_ = PairedColumns::lanes(columns_);
  // Four rows of 16-bit values per band, each followed by `taps` pixels of zeros (see the kernels),
  // or what the paired columns pass reads past the last pixel.
  const std::size_t padding = !filter_columns ? 0
                              : paired        ? PairedColumns::padding_values(columns_.taps)
                                              : std::size_t{columns_.taps} * 4;
  const std::size_t buffered_row = in_row + padding;
  const std::size_t band_rows = kMaxColumnRows;
  between_.resize(count * band_rows * buffered_row);
  for (std::size_t r = 0; r < count * band_rows; ++r)
    std::fill_n(between_.data() + r * buffered_row + in_row, padding, 0);
  // A band of output rows, four at a time: their rows pass into the band's own buffer, then their
  // columns pass while those values are in cache.
  auto run_band = [&](std::size_t band) {
    const auto y0 = static_cast<std::uint32_t>(band * kRowsPerBand);
    const std::uint32_t y1 = std::min(out_height, y0 + kRowsPerBand);
    std::int16_t* buffer = between_.data() + band * band_rows * buffered_row;
    for (std::uint32_t y = y0; y < y1; y += kMaxColumnRows) {
      ColumnRows rows{};
      rows.count = static_cast<int>(std::min<std::uint32_t>(kMaxColumnRows, y1 - y));
      if (paired) rows.lanes = column_lanes_.data();
      for (int r = 0; r < rows.count; ++r) {
        const std::uint32_t row = y + static_cast<std::uint32_t>(r);
        std::int16_t* values = buffer + static_cast<std::size_t>(r) * buffered_row;
        rows.in[r] = values;
        rows.out[r] = dst + row * out_row;
        if (filter_rows) (filter_columns ? k.rows : k.plain_rows)(src, stride, in_row, rows_, row, values);
        else widen_row(src + row * stride, in_row, values, paired);
        if (!filter_columns) narrow_row(values, in_row, rows.out[r]);
      }
      if (filter_columns) k.columns(rows, columns_);
    }
  };
  const std::size_t pixels = std::size_t{out_width} * out_height;
  if (bands && *bands && pixels >= kBandedPixels && count > 1) {
    (*bands)(count, run_band);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) run_band(i);
}

}  // namespace vrix::image
