#pragma once
// Text measured in Unicode scalar values (the default unit of this program), with cuts that never
// split a character. UTF-16 code units are offered where a count must match what the pages measure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrix::text {

// Number of Unicode scalar values; a malformed byte counts as one.
std::size_t scalar_count(std::string_view s);

// Number of UTF-16 code units the text takes.
std::size_t utf16_length(std::string_view s);

// The first `max_scalars` scalar values of `s`.
std::string_view truncate_scalars(std::string_view s, std::size_t max_scalars);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view truncate_bytes(std::string_view s, std::size_t max_bytes);

// `s` with each maximal ill-formed subpart (a byte that starts no character, or the start of one
// that breaks off: cut short, overlong, a surrogate, past U+10FFFF) replaced by one U+FFFD, for
// text read from another program that may not be valid UTF-8 (or is cut inside a character). The
// result is always valid UTF-8.
std::string to_valid_utf8(std::string_view s);

// `bytes` decoded from the character set `charset` names ("ISO-8859-1", "windows-1252", …) into
// UTF-8, undecodable sequences replaced by U+FFFD; nothing when no such character set is known.
std::optional<std::string> convert_to_utf8(std::string_view bytes, std::string_view charset);

// True when `s` is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF, no sequence cut short).
bool is_valid_utf8(std::string_view s);

// The last `max_scalars` scalar values of `s` (all of it when it holds fewer).
std::string_view last_scalars(std::string_view s, std::size_t max_scalars);

// ASCII white space trimmed from both ends.
std::string_view trim(std::string_view s);

// Unicode White_Space (line feed, tab, no-break space, the em space, the line separator, …) trimmed
// from both ends, from the start or from the end. A malformed byte is never white space.
std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

// `s` trimmed of Unicode White_Space at both ends; nothing when that leaves it empty.
std::optional<std::string> optional_trimmed_text(std::string_view s);

// True when `s` is empty or holds only Unicode White_Space.
bool is_blank(std::string_view s);
// True when any character of `s` is Unicode White_Space.
bool contains_white_space(std::string_view s);

// The words of `s`: the pieces between runs of Unicode White_Space, none of them empty.
std::vector<std::string_view> split_white_space(std::string_view s);

// `s` fully lower-cased (Unicode case mapping, so one character may become several), with every
// character that is neither a letter (Alphabetic) nor a digit (a Number category) replaced by a
// space; a malformed byte becomes a space too. The form in which texts that differ only in case
// and punctuation compare equal.
std::string letters_and_digits_lowered(std::string_view s);

// `s` fully lower-cased by Unicode case mapping with no locale's special rules ("İ" becomes two
// characters); malformed bytes become U+FFFD.
std::string lower_case(std::string_view s);

}  // namespace vrix::text
