/*
 * Gathers the speech of one turn as segments keyed by item id and content index. Speech starting
 * opens an empty segment; transcripts fill it or add their own. Closing empties the turn and
 * remembers its ids, so late transcripts are ignored. Once the turn overflows, transcripts are
 * dropped until it is closed.
 */
#include "realtime/turn_tracker.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "realtime/transcript.hpp"

namespace vrix::realtime {

namespace {
bool is_finished(const TurnTracker& turn, std::string_view item_id) {
  return std::ranges::find(turn.finished_item_ids, item_id) != turn.finished_item_ids.end();
}

// Recounts the whole turn, because a final text replaces its deltas and may be shorter. 16,000
// units still fit; 16,001 set the flag.
void check_size(TurnTracker& turn) {
  std::size_t units = 0;
  for (const auto& segment : turn.segments) units += text::utf16_length(segment.text);
  if (units > kMaxTurnUtf16) turn.overflowed = true;
}
}  // namespace

void open_speech_segment(TurnTracker& turn, const std::string& item_id) {
  turn.speech_active = true;
  turn.speech_stopped_at.reset();
  if (turn.segments.size() >= kMaxTurnSegments) {
    turn.overflowed = true;
    return;
  }
  if (is_finished(turn, item_id)) return;
  if (std::ranges::any_of(turn.segments, [&](const SpeechSegment& s) { return s.item_id == item_id; })) return;
  // Content index stays 0, so a transcript with that index fills this segment, while another index
  // gets its own.
  turn.segments.push_back(SpeechSegment{.item_id = item_id});
}

void mark_speech_stopped(TurnTracker& turn, Clock::SteadyTime now) {
  turn.speech_active = false;
  turn.speech_stopped_at = now;
}

void update_turn_segment(TurnTracker& turn, const TranscriptItem& item) {
  if (turn.overflowed || is_finished(turn, item.item_id)) return;
  auto found = std::ranges::find_if(turn.segments, [&](const SpeechSegment& s) {
    return s.item_id == item.item_id && s.content_index == item.content_index;
  });
  if (found != turn.segments.end()) {
    if (item.is_final)
      found->text = item.text;
    else
      found->text += item.text;
    found->is_final = item.is_final;
    found->order = item.order;
  } else {
    turn.segments.push_back(SpeechSegment{
        .text = item.text,
        .item_id = item.item_id,
        .content_index = item.content_index,
        .order = item.order,
        .timestamp = item.timestamp,
        .is_final = item.is_final,
    });
  }
  // Tested after the insert, so a 129th segment is stored before the flag is set.
  if (turn.segments.size() > kMaxTurnSegments) {
    turn.overflowed = true;
    return;
  }
  check_size(turn);
}

void close_speech_turn(TurnTracker& turn) {
  // An item with two content indexes takes two of the 128 places.
  for (auto& segment : turn.segments) turn.finished_item_ids.push_back(std::move(segment.item_id));
  turn.segments.clear();
  while (turn.finished_item_ids.size() > kMaxFinishedItemIds) turn.finished_item_ids.pop_front();
  turn.speech_active = false;
  turn.overflowed = false;
  turn.speech_stopped_at.reset();
}

}  // namespace vrix::realtime
