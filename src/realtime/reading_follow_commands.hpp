#pragma once
// The reading-follow commands. This build has no reading follow: availability is always false and
// every start is refused with "reading_follow_unavailable" once its arguments decode; a stop still
// ends a held session cleanly, waiting for it on the blocking pool (never on a runtime worker).
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "command.hpp"

namespace vrix::realtime {

inline constexpr std::string_view kReadingFollowUnavailable = "reading_follow_unavailable";

enum class ReadingFollowMode { cues, words };

std::span<const CommandEntry> reading_follow_commands();

}  // namespace vrix::realtime

namespace vrix {

template <>
struct ArgDecoder<realtime::ReadingFollowMode> {
  static constexpr std::string_view page_type = "'cues' | 'words'";
  static Result<realtime::ReadingFollowMode> decode(const json::Value& v, const ArgSite&) {
    if (v == "cues") return realtime::ReadingFollowMode::cues;
    if (v == "words") return realtime::ReadingFollowMode::words;
    return fail("expected \"cues\" or \"words\"");
  }
};

}  // namespace vrix
