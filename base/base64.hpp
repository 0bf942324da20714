#pragma once
// Standard base64 (RFC 4648 alphabet) with padding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrix::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// The length of the padded encoding of `byte_count` bytes.
constexpr std::size_t encoded_size(std::size_t byte_count) { return (byte_count + 2) / 3 * 4; }
// Writes the padded encoding of `bytes` to `out`, which holds encoded_size(bytes.size()) characters;
// for callers that place the text inside a larger buffer without a copy of their own.
void encode_to(std::span<const std::uint8_t> bytes, char* out);
// Appends the encoding of `bytes` to `out`: one allocation for a text that starts with a prefix
// (a data URL) instead of a second string and a copy.
void append_encoded(std::string& out, std::span<const std::uint8_t> bytes);
inline std::string encode(std::string_view bytes) {
  return encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Decodes padded standard base64; nothing for any other character, a bad length or bad padding.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace vrix::base64
