#include "base/base64.hpp"

#include <array>
#include <cstring>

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

}  // namespace

void encode_to(std::span<const std::uint8_t> in, char* out) {
  // Straight into the caller's buffer: appending character by character cost more than the rest of an
  // audio chunk's way to the socket.
  std::size_t i = 0;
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
