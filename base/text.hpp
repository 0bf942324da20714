#pragma once
// Text measured in Unicode scalar values (the default unit of this program), with cuts that never
// split a character. UTF-16 code units are offered where a count must match what the pages measure.
#include <cstddef>
#include <string>
#include <string_view>

namespace vrix::text {

// Number of Unicode scalar values; a malformed byte counts as one.
std::size_t scalar_count(std::string_view s);

// Number of UTF-16 code units the text takes.
std::size_t utf16_length(std::string_view s);

// The first `max_scalars` scalar values of `s`.
std::string_view truncate_scalars(std::string_view s, std::size_t max_scalars);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view truncate_bytes(std::string_view s, std::size_t max_bytes);

// `s` with every byte that does not begin a well-formed character replaced by U+FFFD, for text read
// from another program that may not be valid UTF-8 (or is cut inside a character).
std::string to_valid_utf8(std::string_view s);

// ASCII white space trimmed from both ends.
std::string_view trim(std::string_view s);

}  // namespace vrix::text
