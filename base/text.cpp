#include "base/text.hpp"

namespace vrix::text {

namespace {
// Length of the UTF-8 sequence that starts with `lead`, or 1 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) return 2;
  if ((lead & 0xf0) == 0xe0) return 3;
  if ((lead & 0xf8) == 0xf0) return 4;
  return 1;
}

// Length of the well-formed sequence at `i`, or 1 when it is cut short or has a bad continuation.
std::size_t char_at(std::string_view s, std::size_t i) {
  std::size_t n = sequence_length(static_cast<unsigned char>(s[i]));
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 1;
  return n;
}
}  // namespace

std::size_t scalar_count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); i += char_at(s, i)) ++count;
  return count;
}

std::size_t utf16_length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = char_at(s, i);
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

std::string_view truncate_scalars(std::string_view s, std::size_t max_scalars) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < max_scalars; ++count) i += char_at(s, i);
  return s.substr(0, i);
}

std::string_view truncate_bytes(std::string_view s, std::size_t max_bytes) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = char_at(s, i);
    if (i + n > max_bytes) break;
    i += n;
  }
  return s.substr(0, i);
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = char_at(s, i);
    if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80)
      out += "\xEF\xBF\xBD";
    else
      out.append(s, i, n);
    i += n;
  }
  return out;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace vrix::text
