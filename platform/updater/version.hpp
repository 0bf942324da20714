#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release after "-" and optional build metadata
// after "+"), ordered by the semantic-versioning precedence rules. Build metadata is kept but never
// takes part in the order.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vrix::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  std::string build;

  std::string text() const;
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Parses a version text. Anything but a full semantic version (no "v" prefix, no missing parts, no
// leading zeros in numbers, no empty identifiers) is refused with a text that quotes the input.
Result<Version> parse_version(std::string_view text);

}  // namespace vrix::updater
