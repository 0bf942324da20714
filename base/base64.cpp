#include "base/base64.hpp"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vrix::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> r{};
  for (auto& v : r) v = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return r;
}
constexpr auto kReverse = make_reverse();

// Every 12-bit group as its two characters: half as many table reads and stores as one per character.
constexpr std::array<std::array<char, 2>, 4096> make_pairs() {
  std::array<std::array<char, 2>, 4096> p{};
  for (std::size_t v = 0; v < p.size(); ++v) p[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return p;
}
constexpr auto kPairs = make_pairs();

#if defined(__x86_64__)
// 24 bytes to 32 characters at a time, the whole alphabet in registers: each 12 bytes of a 128-bit
// lane spread to one 3-byte group per 32 bits, the four 6-bit values of a group moved into the four
// bytes by two multiplications, then each value offset to its character by the range it falls in.
// Reads 28 bytes for every 24 it encodes; returns how many input bytes it encoded.
__attribute__((target("avx2"))) std::size_t encode_avx2(const std::uint8_t* in, std::size_t size, char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // Per 32 bits b1 b0 b2 b1: the first and third values shifted down by a high multiplication, the
  // second and fourth up by a low one.
  const __m256i high_mask = _mm256_set1_epi32(0x0fc0fc00), high_mul = _mm256_set1_epi32(0x04000040);
  const __m256i low_mask = _mm256_set1_epi32(0x003f03f0), low_mul = _mm256_set1_epi32(0x01000010);
  // The offset from a value to its character, by range: 0..25 'A', 26..51 'a', 52..61 '0', 62 '+', 63 '/'.
  const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                           'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t i = 0;
  for (; i + 28 <= size; i += 24, out += 32) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    const __m256i groups = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), spread);
    const __m256i values = _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(groups, high_mask), high_mul),
                                           _mm256_mullo_epi16(_mm256_and_si256(groups, low_mask), low_mul));
    // The range: 0 for values up to 25 ('A'), 1 to 12 above 51 (digits, '+', '/'), 13 for 26..51.
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values),
                                                    _mm256_set1_epi8(13)));
    const __m256i text = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
  }
  return i;
}

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void encode_to(std::span<const std::uint8_t> in, char* out) {
  // Straight into the caller's buffer: appending character by character cost more than the rest of an
  // audio chunk's way to the socket.
  std::size_t i = 0;
#if defined(__x86_64__)
  if (has_avx2()) {
    i = encode_avx2(in.data(), in.size(), out);
    out += i / 3 * 4;
  }
#endif
  for (; i + 3 <= in.size(); i += 3, out += 4) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    const auto& high = kPairs[v >> 12];
    const auto& low = kPairs[v & 0xfff];
    out[0] = high[0];
    out[1] = high[1];
    out[2] = low[0];
    out[3] = low[1];
  }
  const std::size_t rest = in.size() - i;
  if (rest == 0) return;
  std::uint32_t v = std::uint32_t(in[i]) << 16;
  if (rest == 2) v |= std::uint32_t(in[i + 1]) << 8;
  out[0] = kAlphabet[(v >> 18) & 63];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = '=';
}

void append_encoded(std::string& out, std::span<const std::uint8_t> in) {
  const std::size_t at = out.size();
  const std::size_t length = at + encoded_size(in.size());
  // The length is returned as computed, not as the size handed over: g++ 12's library hands over
  // the capacity it allocated, which may be more.
  out.resize_and_overwrite(length, [&](char* text, std::size_t) {
    encode_to(in, text + at);
    return length;
  });
}

std::string encode(std::span<const std::uint8_t> in) {
  std::string out;
  append_encoded(out, in);
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=') {
        // Padding only at the end of the last quantum, at most two characters.
        if (!last || j < 2) return std::nullopt;
        ++pad;
        v <<= 6;
        continue;
      }
      if (pad > 0) return std::nullopt;
      std::int8_t d = kReverse[static_cast<unsigned char>(c)];
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace vrix::base64
