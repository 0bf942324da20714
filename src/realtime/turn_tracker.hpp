#pragma once
// The speech turn in progress: the transcribed pieces the other party has said since the last turn
// was taken, which the end-of-turn detection turns into one question.
//
// Lives inside `RealtimeRecord`; every function here runs with the record's lock held by the caller.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"

namespace vrix::realtime {

struct TranscriptItem;

// The order of a segment whose transcript has not arrived yet: after every ordered one.
inline constexpr std::uint64_t kUnorderedSegment = std::numeric_limits<std::uint64_t>::max();

struct SpeechSegment {
  std::string text;  // appended for deltas, replaced by the completed text
  std::string item_id;
  std::uint64_t content_index = 0;
  std::uint64_t order = kUnorderedSegment;
  std::uint64_t timestamp = 0;
  bool is_final = false;
  bool operator==(const SpeechSegment&) const = default;
};

struct TurnTracker {
  std::vector<SpeechSegment> segments;
  // Ids of segments already taken or dropped, oldest first, at most kMaxFinishedItemIds; their late
  // transcripts never start a new turn.
  std::deque<std::string> finished_item_ids;
  std::optional<Clock::SteadyTime> speech_stopped_at;
  bool speech_active = false;
  // The turn grew past kMaxTurnSegments or kMaxTurnUtf16; nothing more is added to it.
  bool overflowed = false;
  bool operator==(const TurnTracker&) const = default;
};

inline constexpr std::size_t kMaxTurnSegments = 128;
inline constexpr std::size_t kMaxTurnUtf16 = 16'000;
inline constexpr std::size_t kMaxFinishedItemIds = 128;

// Speech started for `item_id` (not while paused).
void open_speech_segment(TurnTracker& turn, const std::string& item_id);

// Speech stopped at `now` (not while paused).
void mark_speech_stopped(TurnTracker& turn, Clock::SteadyTime now);

// A built delta or completed transcript item joins the turn (not while paused).
void update_turn_segment(TurnTracker& turn, const TranscriptItem& item);

// Empties the turn, moving its item ids to the finished ids, and clears its flags and the
// speech-stopped instant (pause, failed transcription, a turn too large).
void close_speech_turn(TurnTracker& turn);

}  // namespace vrix::realtime
