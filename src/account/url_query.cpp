/*
 * Takes links apart and reads their query parameters. `parse_url` splits off scheme, host, path
 * and the still encoded query; `find_query_param` then decodes that query piece by piece until a
 * wanted key turns up. Decoded text goes through `to_valid_utf8`, so a parameter is valid UTF-8
 * whatever bytes the link held. `sequence_length` alone decides what counts as valid, for the
 * repair and for the check.
 */
#include "account/url_query.hpp"

#include <algorithm>
#include <cctype>

namespace vrix::account {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t sequence_length(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // `s` must not be empty; both callers see to that.
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n;
  // The bounds of the second byte, narrowed for four lead bytes: E0 and F0 to shut out overlong
  // forms, ED surrogates, F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else return 0;
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view s) {
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      bytes += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // Each escape is decoded once, so "%2541" gives "%41". A malformed one such as "%zz" is kept
      // as written.
      bytes += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  // Checked only at the end, because one character may span several escapes: "%C3%A9" is valid
  // only as a pair.
  return to_valid_utf8(bytes);
}

bool is_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    auto n = sequence_length(s.substr(at));
    if (n == 0) return at;
    at += n;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view s) { return !first_invalid_utf8(s); }

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    auto n = sequence_length(s);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte, so a cut-off sequence such as E2 82 gives two replacement characters
      // and valid text after it is kept.
      s.remove_prefix(1);
    } else {
      out.append(s.substr(0, n));
      s.remove_prefix(n);
    }
  }
  return out;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and blanks are not part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  auto colon = text.find(':');
  if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon))) return std::nullopt;
  ParsedUrl u;
  u.scheme = std::string(text.substr(0, colon));
  for (char& c : u.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = text.substr(colon + 1);
  // The fragment goes before the query is looked for, so a '?' inside it starts no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with("//")) {
    u.path = std::string(rest);
    return u;
  }
  rest.remove_prefix(2);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  // User information ends at the last '@' and is dropped. The port is dropped too once it proves
  // to be digits; an empty one passes, so "auth:" gives "auth".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (auto pc = authority.rfind(':'); pc != std::string_view::npos) {
    auto port = authority.substr(pc + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    authority = authority.substr(0, pc);
  }
  // Code points a host may not hold.
  for (char c : authority)
    if (static_cast<unsigned char>(c) <= 0x20 || std::string_view("#/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return std::nullopt;
  u.host = std::string(authority);
  return u;
}

std::optional<std::string> find_query_param(const ParsedUrl& url, std::initializer_list<std::string_view> keys) {
  if (!url.query) return std::nullopt;
  std::string_view q = *url.query;
  while (!q.empty()) {
    auto amp = q.find('&');
    std::string_view piece = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    std::string key = form_decode(piece.substr(0, eq));
    // The order of the query decides, not that of `keys`: with token and access_token both wanted,
    // "access_token=b&token=a" gives "b".
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
    // A key without '=' gives an empty string, unlike an absent key. Only the first '=' splits, so
    // "code=a=b" gives "a=b".
    return eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
  }
  return std::nullopt;
}

std::string loggable_link(std::string_view text) {
  if (auto u = parse_url(text); u && text.find("://") != std::string_view::npos)
    return u->scheme + "://" + u->host + u->path;
  return std::string(text.substr(0, text.find_first_of("?#")));
}

}  // namespace vrix::account
