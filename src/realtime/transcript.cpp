#include "realtime/transcript.hpp"

#include <algorithm>
#include <vector>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "realtime/realtime_state.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {

namespace {
std::string join(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += parts[i];
  }
  return out;
}

std::string normalise(std::string_view s) {
  auto words = text::split_white_space(s);
  return join(words, 0, words.size());
}

// Lower-cased, every character but letters and digits made a space, white space normalised: two
// texts that differ only in case and punctuation get the same form.
std::string comparison_form(std::string_view s) { return normalise(text::letters_and_digits_lowered(s)); }

// The normalised text cut after every ".", "!" or "?" that ends it or precedes a space.
std::vector<std::string_view> sentences(std::string_view normalised) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < normalised.size(); ++i) {
    char c = normalised[i];
    if ((c == '.' || c == '!' || c == '?') && (i + 1 == normalised.size() || normalised[i + 1] == ' ')) {
      auto piece = text::trim_white_space(normalised.substr(start, i + 1 - start));
      if (!piece.empty()) out.push_back(piece);
      start = i + 1;
    }
  }
  auto rest = text::trim_white_space(normalised.substr(start));
  if (!rest.empty()) out.push_back(rest);
  return out;
}

// The comparison form of parts[from, to), built a part at a time: with `keep_empty` each part's
// form joined by spaces (the sentences' key), else the form of the parts joined by spaces, which is
// the non-empty forms joined by spaces (a space separates both the words and their case contexts).
class PartKey {
 public:
  PartKey(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to, bool keep_empty)
      : parts_(parts), next_(from), from_(from), to_(to), keep_empty_(keep_empty) {}
  bool done() const { return next_ == to_; }
  void add_part() {
    auto form = comparison_form(parts_[next_]);
    if (keep_empty_ || !form.empty()) {
      if (keep_empty_ ? next_ > from_ : !key_.empty()) key_ += ' ';
      key_ += form;
    }
    ++next_;
  }
  const std::string& key() const { return key_; }

 private:
  const std::vector<std::string_view>& parts_;
  std::size_t next_, from_, to_;
  bool keep_empty_;
  std::string key_;
};

// Whether the keys of the two halves of `parts` are equal and not empty, forming only as many parts
// as it takes to tell: a text said once differs early, so it is never lower-cased whole.
bool halves_match(const std::vector<std::string_view>& parts, bool keep_empty) {
  const auto half = parts.size() / 2;
  PartKey a(parts, 0, half, keep_empty), b(parts, half, parts.size(), keep_empty);
  std::size_t agreed = 0;
  while (!a.done() || !b.done()) {
    if (!a.done() && (a.key().size() <= b.key().size() || b.done()))
      a.add_part();
    else
      b.add_part();
    const auto common = std::min(a.key().size(), b.key().size());
    if (a.key().compare(agreed, common - agreed, b.key(), agreed, common - agreed) != 0) return false;
    agreed = common;
  }
  return !a.key().empty() && a.key() == b.key();
}

// Drops the text's first characters beyond kTranscriptMaxChars, walking only over those dropped.
void keep_last_characters(BufferedTranscriptItem& item) {
  if (item.chars <= kTranscriptMaxChars) return;
  item.text.erase(0, text::truncate_scalars(item.text, item.chars - kTranscriptMaxChars).size());
  item.chars = kTranscriptMaxChars;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Appends a delta, counting only its own characters. A delta that starts with a continuation byte
// (malformed on its own) may complete the text's last character, so then the whole text is counted.
void append_text(BufferedTranscriptItem& item, std::string_view delta) {
  item.text += delta;
  item.chars = !delta.empty() && is_continuation_byte(delta.front()) ? text::scalar_count(item.text)
                                                                      : item.chars + text::scalar_count(delta);
}

void emit_final(RealtimeRecord& r, shell::EventBus& events, const TranscriptItem& item) {
  update_transcript_buffer(r.transcript, item);
  refresh_recent_lines(r.transcript);
  emit_transcript_item(events, kTranscriptFinalEvent, item);
}
}  // namespace

json::Record transcript_item_to_json(const TranscriptItem& item) { return record_to_json(item); }

ItemOrder register_transcript_item_order(TranscriptState& state, std::string_view item_id, std::uint64_t now_ms) {
  if (auto found = state.item_order.find(item_id); found != state.item_order.end()) return found->second;
  ItemOrder entry{.order = state.item_order.size(), .first_seen_ms = now_ms};
  state.item_order.emplace(std::string(item_id), entry);
  return entry;
}

std::optional<TranscriptItem> build_transcript_item(TranscriptState& state, const json::Value& item_id,
                                                    const json::Value& content_index, std::string text,
                                                    bool is_final, std::uint64_t now_ms) {
  if (!item_id.is_string()) return std::nullopt;
  const auto& id = item_id.get_ref<const std::string&>();
  const std::uint64_t index = json::as_uint64(content_index).value_or(0);
  std::pair<std::string, std::uint64_t> part{id, index};
  if (state.finalised.contains(part)) return std::nullopt;
  if (is_final) state.finalised.insert(std::move(part));
  auto order = register_transcript_item_order(state, id, now_ms);
  return TranscriptItem{
      .text = std::move(text),
      .is_final = is_final,
      .item_id = id,
      .content_index = index,
      .order = order.order,
      .timestamp = order.first_seen_ms,
  };
}

void update_transcript_buffer(TranscriptState& state, const TranscriptItem& item) {
  auto& buffer = state.buffer;
  auto found = std::ranges::find_if(buffer, [&](const BufferedTranscriptItem& b) {
    return b.item_id == item.item_id && b.content_index == item.content_index;
  });
  if (found != buffer.end()) {
    if (found->is_final) return;
    if (item.is_final) {
      found->text = item.text;
      found->chars = text::scalar_count(item.text);
    } else {
      append_text(*found, item.text);
    }
    keep_last_characters(*found);
    found->is_final = item.is_final;
    return;
  }
  BufferedTranscriptItem copy{item};
  copy.chars = text::scalar_count(copy.text);
  keep_last_characters(copy);
  buffer.push_back(std::move(copy));
  std::ranges::stable_sort(buffer, [](const BufferedTranscriptItem& a, const BufferedTranscriptItem& b) {
    return std::pair(a.order, a.content_index) < std::pair(b.order, b.content_index);
  });
  while (buffer.size() > kTranscriptBufferItems) buffer.pop_front();
}

std::string recent_transcript_text(const std::deque<BufferedTranscriptItem>& buffer) {
  // The kept pieces from the newest back, each text's length known: only the oldest piece kept may
  // be cut, and only the characters cut off it are walked over. A line feed is one character and
  // joins characters without changing how either side counts.
  std::vector<std::string_view> pieces;
  std::size_t budget = kTranscriptMaxChars;
  std::size_t bytes = 0;
  for (auto it = buffer.rbegin(); it != buffer.rend() && budget > 0; ++it) {
    if (it != buffer.rbegin()) {
      pieces.emplace_back("\n");
      ++bytes;
      if (--budget == 0) break;
    }
    std::string_view piece = it->text;
    if (it->chars > budget) piece.remove_prefix(text::truncate_scalars(piece, it->chars - budget).size());
    budget -= std::min(budget, it->chars);
    pieces.push_back(piece);
    bytes += piece.size();
  }
  std::string out;
  out.reserve(bytes);
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) out += *piece;
  return out;
}

void refresh_recent_lines(TranscriptState& state) {
  const auto text = recent_transcript_text(state.buffer);
  state.recent_lines.clear();
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    state.recent_lines.emplace_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void emit_transcript_item(shell::EventBus& events, const PageEvent<TranscriptItem>& event, const TranscriptItem& item) {
  events.emit(event(item));
}

std::string collapse_repeated_transcript(std::string_view input) {
  const auto normalised = normalise(input);
  if (normalised.empty()) return {};

  const auto parts = sentences(normalised);
  if (parts.size() >= 2 && parts.size() % 2 == 0 && halves_match(parts, true)) return join(parts, 0, parts.size() / 2);

  const auto words = text::split_white_space(normalised);
  if (words.size() >= 6 && words.size() % 2 == 0 && halves_match(words, false)) return join(words, 0, words.size() / 2);
  return normalised;
}

void on_transcription_delta(RealtimeRecord& r, shell::EventBus& events, const Clock& clock, const json::Value& item_id,
                            const json::Value& content_index, std::string_view delta) {
  auto item = build_transcript_item(r.transcript, item_id, content_index, std::string(delta), false,
                                    unix_millis_or_zero(clock.wall_now()));
  if (!item) return;
  if (!r.paused) update_turn_segment(r.turn, *item);
  update_transcript_buffer(r.transcript, *item);
  r.last_transcript_at = clock.steady_now();
  emit_transcript_item(events, kTranscriptDeltaEvent, *item);
}

bool on_transcription_completed(RealtimeRecord& r, shell::EventBus& events, const Clock& clock,
                                const json::Value& item_id, const json::Value& content_index,
                                std::string_view transcript) {
  auto item = build_transcript_item(r.transcript, item_id, content_index, collapse_repeated_transcript(transcript),
                                    true, unix_millis_or_zero(clock.wall_now()));
  if (!item) return false;
  if (!r.paused) update_turn_segment(r.turn, *item);
  remember_quote(r.memory, *item);
  emit_final(r, events, *item);
  return true;
}

void on_transcription_failed(RealtimeRecord& r, shell::EventBus& events, const Clock& clock,
                             const json::Value& item_id, const json::Value& content_index) {
  // An event that names no part, or a part already final, changes nothing at all: the pending turn
  // is closed only for a failure that finalises a part of its own.
  auto item = build_transcript_item(r.transcript, item_id, content_index, std::string(), true,
                                    unix_millis_or_zero(clock.wall_now()));
  if (!item) return;
  close_speech_turn(r.turn);
  emit_final(r, events, *item);
}

void on_audio_item_registered(RealtimeRecord& r, const Clock& clock, const json::Value& item_id, bool speech_started) {
  if (!item_id.is_string()) return;
  const auto& id = item_id.get_ref<const std::string&>();
  register_transcript_item_order(r.transcript, id, unix_millis_or_zero(clock.wall_now()));
  if (speech_started && !r.paused) open_speech_segment(r.turn, id);
}

void on_speech_stopped(RealtimeRecord& r, const Clock& clock) {
  if (!r.paused) mark_speech_stopped(r.turn, clock.steady_now());
}

}  // namespace vrix::realtime
