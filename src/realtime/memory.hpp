#pragma once
// The meeting memory: verbatim quotes of what was said in the listen session, taken from final
// transcript items and kept in a small bounded history, so an answer can draw on parts of the
// conversation that have left the short recent-transcript window.
//
// Lives inside `RealtimeRecord`; every function here runs with the record's lock held by the caller.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "base/json.hpp"

namespace vrix::realtime {

struct TranscriptItem;

struct MemoryItem {
  std::string quote;         // the item's text, at most its last kMemoryMaxChars characters
  std::uint64_t source = 0;  // 1 for the session's first quote, then 2, 3, …
  std::uint64_t order = 0;   // `order` of the transcript item it came from
  bool operator==(const MemoryItem&) const = default;
};

struct MeetingMemory {
  std::deque<MemoryItem> items;  // oldest first
  std::uint64_t counter = 0;     // quotes remembered in the session
  bool operator==(const MeetingMemory&) const = default;
};

inline constexpr std::size_t kMemoryMaxItems = 64;
// Characters (scalar values) of one quote and of all quotes together.
inline constexpr std::size_t kMemoryMaxChars = 12'000;

// Keeps a final, non-blank item as the newest quote and drops the oldest ones beyond the limits.
// Called for every completed transcription, also while the session is paused.
void remember_quote(MeetingMemory& memory, const TranscriptItem& item);

// The memory snapshot: an array of {order, quote, source} in list order ("[]" when empty).
json::Value serialize_meeting_memory(const std::deque<MemoryItem>& items);

}  // namespace vrix::realtime
