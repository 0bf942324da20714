#pragma once
// Standard base64 (RFC 4648 alphabet) with padding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrix::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
// Appends the encoding of `bytes` to `out`: one allocation for a text that starts with a prefix
// (a data URL) instead of a second string and a copy.
void append_encoded(std::string& out, std::span<const std::uint8_t> bytes);
inline std::string encode(std::string_view bytes) {
  return encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Decodes padded standard base64; nothing for any other character, a bad length or bad padding.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace vrix::base64
