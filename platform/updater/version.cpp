/*
 * Parses, prints and orders semantic versions. parse_version cuts the text from the right, first
 * the build metadata, then the pre-release, and requires three numbers in what remains. The
 * comparison relies on the parser having refused leading zeros, so a Version filled in by hand
 * must keep to that rule as well.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace vrix::updater {

namespace {

bool all_digits(std::string_view s) {
  // The emptiness test is needed because all_of is true for an empty range.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty part.
// That is how the callers come to refuse "1.0.0-" and "1..0".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

// Pre-release identifiers: numeric ones compare as numbers and rank below alphanumeric ones; a
// shorter list that is a prefix of a longer one ranks first.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros, so length orders them
    // With equal lengths, text order is number order. Nothing is converted, so identifiers of any
    // length compare without overflow.
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string Version::text() const {
  std::string t = fmt::format("{}.{}.{}", major, minor, patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) t += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) t += "+" + build;
  return t;
}

// Build metadata takes no part: 1.0.0+a and 1.0.0+b rank as equal.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above every pre-release of the same numbers.
  bool ra = a.prerelease.empty(), rb = b.prerelease.empty();
  if (ra || rb) return ra == rb ? std::strong_ordering::equal : (ra ? std::strong_ordering::greater : std::strong_ordering::less);
  std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  // All shared identifiers are equal here, so the count decides: 1.0.0-rc ranks before 1.0.0-rc.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

Result<Version> parse_version(std::string_view text) {
  auto bad = [&](std::string_view why) {
    return fail(fmt::format("invalid version \"{}\": {}", text, why));
  };
  std::string_view rest = text;
  Version v;
  // The build part goes first because it may contain dashes: in "1.0.0+a-b" the dash must not
  // start a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!valid_identifier_chars(id)) return bad("the build metadata must be dot-separated [0-9A-Za-z-] identifiers");
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!valid_identifier_chars(id)) return bad("the pre-release must be dot-separated [0-9A-Za-z-] identifiers");
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return bad("numeric pre-release identifiers have no leading zeros");
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return bad("expected MAJOR.MINOR.PATCH");
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto part = core[i];
    if (!all_digits(part)) return bad("MAJOR, MINOR and PATCH must be whole numbers");
    if (part.size() > 1 && part[0] == '0') return bad("version numbers have no leading zeros");
    // The part holds only digits by now, so what can still fail is the range: 18446744073709551615
    // fits, one more does not.
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), *fields[i]);
    if (ec != std::errc() || end != part.data() + part.size()) return bad("a version number is too large");
  }
  return v;
}

}  // namespace vrix::updater
