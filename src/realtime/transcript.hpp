#pragma once
// The live transcript of a listen session: one `TranscriptItem` per item and content part of the
// realtime service's transcription, a stable order for items, a short buffer of the latest items,
// the recent-transcript text made from it, and the events that show the transcript in the windows.
//
// Everything here runs on the reader task inside the server-event dispatcher, with the record's lock
// held by the caller; nothing waits or does I/O except emitting events (which never blocks).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/json.hpp"
#include "page_events.hpp"
#include "record_fields.hpp"

namespace vrix {
class Clock;
}
namespace vrix::shell {
class EventBus;
}

namespace vrix::realtime {

struct RealtimeRecord;

struct TranscriptItem {
  std::string text;  // the delta in a delta event; the item's whole text in the buffer and finals
  bool is_final = false;
  std::string item_id;
  std::uint64_t content_index = 0;
  std::uint64_t order = 0;      // position of the item id in the order of first sighting
  std::uint64_t timestamp = 0;  // wall-clock epoch milliseconds of that first sighting
  bool operator==(const TranscriptItem&) const = default;

  static constexpr std::string_view page_name = "TranscriptItem";
  static constexpr auto fields = std::tuple{
      field("text", &TranscriptItem::text),         field("isFinal", &TranscriptItem::is_final),
      field("itemId", &TranscriptItem::item_id),    field("contentIndex", &TranscriptItem::content_index),
      field("order", &TranscriptItem::order),       field("timestamp", &TranscriptItem::timestamp)};
};

// {text, isFinal, itemId, contentIndex, order, timestamp}, the payload of the transcript events.
json::Record transcript_item_to_json(const TranscriptItem& item);

// A text of the buffer with its length in characters, kept as the text changes so that neither a
// delta nor the recent-transcript text counts what is already buffered.
struct BufferedTranscriptItem : TranscriptItem {
  std::size_t chars = 0;  // scalar values of `text`
  bool operator==(const BufferedTranscriptItem&) const = default;
};

struct ItemOrder {
  std::uint64_t order = 0;
  std::uint64_t first_seen_ms = 0;
  bool operator==(const ItemOrder&) const = default;
};

struct TranscriptState {
  // Item id → its order and first sighting; never pruned during a session.
  std::map<std::string, ItemOrder, std::less<>> item_order;
  // (item id, content index) of every part made final; later events for it are dropped.
  std::set<std::pair<std::string, std::uint64_t>> finalised;
  // At most kTranscriptBufferItems, sorted by (order, content index).
  std::deque<BufferedTranscriptItem> buffer;
  // The recent-transcript text split at line feeds; kept across a session start.
  std::deque<std::string> recent_lines;
  bool operator==(const TranscriptState&) const = default;
};

inline constexpr std::size_t kTranscriptBufferItems = 10;
// Characters (scalar values) kept of one buffered text and of the recent-transcript text.
inline constexpr std::size_t kTranscriptMaxChars = 6'000;

inline constexpr PageEvent<TranscriptItem> kTranscriptDeltaEvent{"realtime:transcript-delta"};
inline constexpr PageEvent<TranscriptItem> kTranscriptFinalEvent{"realtime:transcript-final"};

// The stored (order, first-seen) of `item_id`, or a new entry numbered after every earlier one and
// stamped `now_ms`.
ItemOrder register_transcript_item_order(TranscriptState& state, std::string_view item_id, std::uint64_t now_ms);

// The item for a transcription event, from its members item_id and content_index as received: none
// when item_id is not a string or the part is already final. A final item finalises its part.
std::optional<TranscriptItem> build_transcript_item(TranscriptState& state, const json::Value& item_id,
                                                    const json::Value& content_index, std::string text,
                                                    bool is_final, std::uint64_t now_ms);

// Merges the item into the buffer (deltas appended, a final replacing), keeping it sorted and short.
void update_transcript_buffer(TranscriptState& state, const TranscriptItem& item);

// Every buffered text in buffer order joined with line feeds, cut to its last kTranscriptMaxChars.
std::string recent_transcript_text(const std::deque<BufferedTranscriptItem>& buffer);

// Rebuilds the recent-transcript lines from the buffer.
void refresh_recent_lines(TranscriptState& state);

// Emits kTranscriptDeltaEvent or kTranscriptFinalEvent with the item to every window.
void emit_transcript_item(shell::EventBus& events, const PageEvent<TranscriptItem>& event, const TranscriptItem& item);

// A transcript said twice in a row (the service sometimes doubles a question), given once; any other
// text comes back with its white space normalised.
std::string collapse_repeated_transcript(std::string_view text);

// The transcript's share of the server-event handlers, given the event members the dispatcher has
// read. Each runs with the lock held and the connection found current.
void on_transcription_delta(RealtimeRecord& r, shell::EventBus& events, const Clock& clock, const json::Value& item_id,
                            const json::Value& content_index, std::string_view delta);
// Returns whether an item was built (the dispatcher then records its speech-to-text time).
bool on_transcription_completed(RealtimeRecord& r, shell::EventBus& events, const Clock& clock,
                                const json::Value& item_id, const json::Value& content_index,
                                std::string_view transcript);
void on_transcription_failed(RealtimeRecord& r, shell::EventBus& events, const Clock& clock,
                             const json::Value& item_id, const json::Value& content_index);
// "input_audio_buffer.committed" (`speech_started` false) or ".speech_started".
void on_audio_item_registered(RealtimeRecord& r, const Clock& clock, const json::Value& item_id, bool speech_started);
void on_speech_stopped(RealtimeRecord& r, const Clock& clock);

}  // namespace vrix::realtime
