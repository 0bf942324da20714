#include "base/text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/module_loader.hpp"
#include "base/unicode_module.hpp"

namespace vrix::text {

namespace {

// The Unicode module, loaded with the first text that needs it. Without it no text could be read
// as Unicode says; the program cannot go on and says why.
const UnicodeFunctions& unicode() {
  static const UnicodeFunctions* const functions = [] {
    auto get = module_function<GetUnicodeFunctions>(kUnicodeModule, kUnicodeFunctions);
    if (!get) {
      std::fprintf(stderr, "Vrix cannot go on: %s\n", get.error().text.c_str());
      std::abort();
    }
    return (*get)();
  }();
  return *functions;
}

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

namespace {

// The well-formed character at `i` (`valid`, its length), or the maximal subpart of one that is not:
// the longest start of a well-formed sequence found there (at least one byte). Overlong forms,
// surrogates and values past U+10FFFF are not well-formed: their second byte is out of range.
struct Scan {
  std::size_t length;
  bool valid;
};
Scan scan_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return {1, true};
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
  if (b >= 0xc2 && b <= 0xdf) {
    n = 2;
  } else if (b >= 0xe0 && b <= 0xef) {
    n = 3;
    if (b == 0xe0) lo = 0xa0;  // overlong
    if (b == 0xed) hi = 0x9f;  // surrogates
  } else if (b >= 0xf0 && b <= 0xf4) {
    n = 4;
    if (b == 0xf0) lo = 0x90;  // overlong
    if (b == 0xf4) hi = 0x8f;  // past U+10FFFF
  } else {
    return {1, false};
  }
  if (i + 1 >= s.size() || byte(i + 1) < lo || byte(i + 1) > hi) return {1, false};
  for (std::size_t k = 2; k < n; ++k)
    if (i + k >= s.size() || (byte(i + k) & 0xc0) != 0x80) return {k, false};
  return {n, true};
}

}  // namespace

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Scan c = scan_at(s, i);
    if (c.valid)
      out.append(s, i, c.length);
    else
      out += "\xEF\xBF\xBD";
    i += c.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Scan c = scan_at(s, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::string_view last_scalars(std::string_view s, std::size_t max_scalars) {
  std::size_t total = scalar_count(s);
  if (total <= max_scalars) return s;
  std::size_t i = 0;
  for (std::size_t skip = total - max_scalars; skip > 0; --skip) i += char_at(s, i);
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

namespace {
// The code point of the well-formed character of `n` bytes at `i`.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1f) << 6) | (b(1) & 0x3f);
    case 3: return ((b(0) & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3f) << 12) | ((b(2) & 0x3f) << 6) | (b(3) & 0x3f);
  }
}

bool white_space_at(std::string_view s, std::size_t i, std::size_t n) {
  if (n == 1) {
    // White_Space within ASCII: tab, line feed, vertical tab, form feed, carriage return, space.
    // Most texts are ASCII: they are read without the Unicode module.
    const auto c = static_cast<unsigned char>(s[i]);
    return c == ' ' || (c >= '\t' && c <= '\r');
  }
  char32_t c = decode_at(s, i, n);
  // An over-long form (C0 A0 for a space) is not the character it spells.
  if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000)) return false;
  return unicode().is_white_space(c);
}

// Byte length of the character that ends at `end`, as the forward reading would see it.
std::size_t char_before(std::string_view s, std::size_t end) {
  for (std::size_t n = 2; n <= 4 && n <= end; ++n) {
    if ((static_cast<unsigned char>(s[end - n + 1]) & 0xc0) != 0x80) break;
    if (char_at(s, end - n) == n) return n;
  }
  return 1;
}
}  // namespace

std::string_view trim_white_space_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = char_at(s, i);
    if (!white_space_at(s, i, n)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t n = char_before(s, end);
    if (!white_space_at(s, end - n, n)) break;
    end -= n;
  }
  return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) { return trim_white_space_end(trim_white_space_start(s)); }

bool is_blank(std::string_view s) { return trim_white_space_start(s).empty(); }

std::optional<std::string> optional_trimmed_text(std::string_view s) {
  auto t = trim_white_space(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool contains_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = char_at(s, i);
    if (white_space_at(s, i, n)) return true;
    i += n;
  }
  return false;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = char_at(s, i);
    bool space = white_space_at(s, i, n);
    if (space && in_word) words.push_back(s.substr(start, i - start));
    if (!space && !in_word) start = i;
    in_word = !space;
    i += n;
  }
  if (in_word) words.push_back(s.substr(start));
  return words;
}

std::string letters_and_digits_lowered(std::string_view s) { return unicode().letters_and_digits_lowered(s); }

std::string lower_case(std::string_view s) { return unicode().lower_case(s); }

std::optional<std::string> convert_to_utf8(std::string_view bytes, std::string_view charset) {
  return unicode().convert_to_utf8(bytes, charset);
}

}  // namespace vrix::text
