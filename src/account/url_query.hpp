#pragma once
// Reading the links the system hands to the program: URL parts, the query's form-encoded pairs, and
// UTF-8 checks.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vrix::account {

bool is_valid_utf8(std::string_view s);
// The byte index at which the first invalid UTF-8 sequence starts, or none.
std::optional<std::size_t> first_invalid_utf8(std::string_view s);
// `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

struct ParsedUrl {
  std::string scheme;  // lower-cased
  std::string host;    // as written
  std::string path;
  std::optional<std::string> query;  // without "?"
};

// An absolute URL with an authority ("scheme://host..."), or none when the text is not one.
std::optional<ParsedUrl> parse_url(std::string_view text);

// The value of the first query pair, in URL order, whose key is one of `keys` (exact match). Pairs
// are read as application/x-www-form-urlencoded: "+" is a blank, percent escapes are decoded, and
// invalid UTF-8 becomes U+FFFD.
std::optional<std::string> find_query_param(const ParsedUrl& url, std::initializer_list<std::string_view> keys);

// The link as log lines may show it: scheme, host and path, no query and no fragment.
std::string loggable_link(std::string_view text);

}  // namespace vrix::account
