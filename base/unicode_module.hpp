#pragma once
// The Unicode module: the text helpers that need Unicode's tables (properties beyond ASCII, case
// mapping, legacy character sets), on ICU. ICU's libraries are large to map and relocate, so they
// are loaded with the first text that needs them rather than with every start. Its file and entry
// point, for the text helpers that load it and the module that defines it.
#include <optional>
#include <string>
#include <string_view>

namespace vrix::text {

struct UnicodeFunctions {
  // Unicode's White_Space property.
  bool (*is_white_space)(char32_t c);
  std::string (*letters_and_digits_lowered)(std::string_view s);
  std::string (*lower_case)(std::string_view s);
  std::optional<std::string> (*convert_to_utf8)(std::string_view bytes, std::string_view charset);
};

inline constexpr const char* kUnicodeModule = "libvrix-unicode.so";
inline constexpr const char* kUnicodeFunctions = "vrix_unicode_functions";
using GetUnicodeFunctions = const UnicodeFunctions*();

}  // namespace vrix::text
