/*
 * Changes the table of listen requests and the timing records of their cycles, and turns both into
 * window events and log lines. A request is selected, moved in flight by `start_generation`, fed
 * by `append_answer_delta` and settled by `finish_generation`, with its `version` raised so that a
 * reader can tell states apart. Timing is found through the in-flight id, so a response stage has
 * to be recorded before the generation is finished. The two text caches build the records of a
 * streaming answer without escaping the whole answer for each fragment.
 */
#include "realtime/listen_requests.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/text.hpp"
#include "realtime/answer_cues.hpp"
#include "realtime/audio_chunk.hpp"
#include "realtime/realtime_state.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {

namespace {
// The pointer goes into the table's vector, so it holds only until a request is added there. Null
// when the id is unknown.
ListenRequest* find_request(RequestTable& table, std::string_view id) {
  auto found = std::ranges::find_if(table.requests, [&](const ListenRequest& r) { return r.id == id; });
  return found == table.requests.end() ? nullptr : &*found;
}

// `version` rises only when the status really changes.
void set_status(ListenRequest& request, RequestStatus status) {
  if (request.status == status) return;
  request.status = status;
  ++request.version;
}

// Where a queued request goes back to when it is no longer selected.
RequestStatus unqueued_status(const ListenRequest& request) {
  // `start_generation` sets the generation id and nothing here clears it, so its presence means
  // the request was generated at least once.
  return request.generation_id ? RequestStatus::incomplete : RequestStatus::available;
}

QuestionTimeline* find_cycle_by_generation(QuestionTimelines& timeline, const std::string& generation_id) {
  auto found = std::ranges::find_if(timeline.cycles, [&](const QuestionTimeline& c) {
    return c.generation_id && *c.generation_id == generation_id;
  });
  return found == timeline.cycles.end() ? nullptr : &*found;
}

// Follows in-flight id, request, generation id, cycle, and gives null at the first missing link.
// After `finish_generation` the first link is gone, so the cycle can no longer be reached this
// way.
QuestionTimeline* in_flight_cycle(RealtimeRecord& r) {
  if (!r.requests.in_flight_id) return nullptr;
  auto* request = find_request(r.requests, *r.requests.in_flight_id);
  if (!request || !request->generation_id) return nullptr;
  return find_cycle_by_generation(r.timeline, *request->generation_id);
}

std::optional<std::uint64_t> since_start(const QuestionTimeline& cycle, Clock::SteadyTime now) {
  if (!cycle.started_at) return std::nullopt;
  return elapsed_millis(*cycle.started_at, now);
}

// A value of the timeline log line: texts quoted as JSON strings, numbers and booleans plain,
// absent values as none.
template <class T>
std::string log_value(const std::optional<T>& value) {
  // The bare word marks an absent value. A text that happens to read none is written with quotes,
  // so the two stay distinct.
  if (!value) return "none";
  if constexpr (std::is_same_v<T, std::string>)
    return json::write(json::Value(*value));
  else if constexpr (std::is_same_v<T, bool>)
    return *value ? "true" : "false";
  else
    return std::to_string(*value);
}

}  // namespace

std::string_view request_status_text(RequestStatus status) { return enum_text(status); }

// The question's text is not among the values, so this line does not carry it into the log.
std::string timeline_log_line(const QuestionTimeline& c) {
  return fmt::format(
      "[realtime][timeline] cycle={} version={} request={} generation={} final={} detection_start_ms={} "
      "detection_result_ms={} ready={} failed={} discarded={} response_queued_ms={} first_fragment_ms={} "
      "done_ms={} response_status={}",
      c.cycle_id, c.version, log_value(c.request_id), log_value(c.generation_id), log_value(c.transcript_was_final),
      log_value(c.detection_started_ms), log_value(c.detection_result_ms), log_value(c.detection_ready),
      log_value(c.detection_failed_reason), log_value(c.detection_discarded_reason),
      log_value(c.response_requested_ms), log_value(c.first_fragment_ms), log_value(c.answer_done_ms),
      log_value(c.response_status));
}

Result<void> select_listen_request(RequestTable& table, std::string_view id) {
  auto* request = find_request(table, id);
  if (!request) return fail(std::string(kRequestMissing));
  // Counts as success but leaves the selection alone, so a different request that was queued
  // before stays queued.
  if (request->status == RequestStatus::generating || request->status == RequestStatus::answered) return {};
  // Selecting the same id again skips this step. Otherwise a queued request would fall back and be
  // queued anew, raising its version twice for no change.
  if (table.selected_id && *table.selected_id != id) {
    auto* previous = find_request(table, *table.selected_id);
    if (previous && previous->status == RequestStatus::queued) set_status(*previous, unqueued_status(*previous));
  }
  table.selected_id = std::string(id);
  set_status(*request, RequestStatus::queued);
  return {};
}

void start_generation(RequestTable& table, std::string_view request_id, std::string_view generation_id) {
  // Rises even when the id turns out to be unknown. In that case the in-flight id is set too, and
  // the later append and finish calls find no request and return nothing.
  ++table.generation_counter;
  if (table.selected_id == request_id) table.selected_id.reset();
  table.in_flight_id = std::string(request_id);
  table.bound_response_id.reset();
  auto* request = find_request(table, request_id);
  if (!request) return;
  request->generation_id = std::string(generation_id);
  request->generation_order = table.generation_counter;
  request->answer.clear();
  request->raw_answer.clear();
  request->raw_answer_units = 0;
  request->suggestions.clear();
  request->cues.clear();
  // Set directly instead of through `set_status`, so the version rises exactly once for the whole
  // reset, also when the request was already generating.
  request->status = RequestStatus::generating;
  ++request->version;
}

namespace {
// UTF-8 continuation bytes have 10 as their top two bits: 0xA9 & 0xC0 is 0x80, while the lead byte
// 0xC3 gives 0xC0.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }
}  // namespace

const ListenRequest* append_answer_delta(RequestTable& table, std::string_view text) {
  if (!table.in_flight_id) return nullptr;
  auto* request = find_request(table, *table.in_flight_id);
  if (!request) return nullptr;
  // A fragment that starts inside a character may complete the text's last one: count it all then.
  const bool joins = !text.empty() && is_continuation_byte(text.front());
  request->raw_answer += text;
  // If the raw answer ends in 0xC3 and the fragment starts with 0xA9, the two bytes form one
  // character. Adding separate counts of the halves could differ from the count of the joined
  // text.
  request->raw_answer_units =
      joins ? text::utf16_length(request->raw_answer) : request->raw_answer_units + text::utf16_length(text);
  // Parsed from the full raw answer each time, because a block's markup can be split across
  // fragments.
  request->answer = read_answer_blocks(request->raw_answer, AnswerParse::streaming).visible;
  ++request->version;
  return request;
}

std::optional<ListenRequest> finish_generation(RequestTable& table, bool complete) {
  // Taking the id out first makes a second call return nothing, so a generation is settled once.
  auto id = std::exchange(table.in_flight_id, std::nullopt);
  table.bound_response_id.reset();
  if (!id) return std::nullopt;
  auto* request = find_request(table, *id);
  if (!request) return std::nullopt;
  auto blocks = read_answer_blocks(request->raw_answer, complete ? AnswerParse::final : AnswerParse::streaming);
  request->answer = std::move(blocks.visible);
  request->suggestions = std::move(blocks.suggestions);
  request->cues = std::move(blocks.cues);
  // Cleared only now, since the visible answer, cues and suggestions above are all read from it.
  request->raw_answer.clear();
  request->raw_answer_units = 0;
  request->status = complete && !text::is_blank(request->answer) ? RequestStatus::answered : RequestStatus::incomplete;
  ++request->version;
  return *request;
}

void release_request(RequestTable& table, std::string_view id) {
  if (table.selected_id == id) table.selected_id.reset();
  if (auto* request = find_request(table, id)) set_status(*request, RequestStatus::incomplete);
}

// The generation in flight is settled first and keeps the visible part of its answer. The loop
// then covers queued requests whether or not they were the selected one.
void close_requests(RequestTable& table) {
  finish_generation(table, false);
  table.selected_id.reset();
  for (auto& request : table.requests)
    if (request.status == RequestStatus::queued) set_status(request, unqueued_status(request));
}

std::optional<QuestionTimeline> record_response_status(RealtimeRecord& r, const Clock& clock, std::string_view status) {
  auto* cycle = in_flight_cycle(r);
  if (!cycle) return std::nullopt;
  const auto now = clock.steady_now();
  if (status == kStreamingStatus) {
    // A cycle with no status at all also fails this test. The first fragment moves the status to
    // streaming, so later fragments return here and cannot overwrite the first fragment's time.
    if (cycle->response_status != kQueuedStatus) return std::nullopt;
    cycle->first_fragment_ms = since_start(*cycle, now);
  } else {
    cycle->answer_done_ms = since_start(*cycle, now);
  }
  cycle->response_status = std::string(status);
  ++cycle->version;
  // Durations come from the steady clock, which wall clock adjustments do not move; only this
  // stamp uses wall time.
  cycle->updated_at = unix_millis_or_zero(clock.wall_now());
  return *cycle;
}

// When the cycle in flight is also the one pending detection, it is emitted twice, with a higher
// version the second time.
void record_interruption(RealtimeRecord& r, shell::EventBus& events, const Clock& clock, std::string_view reason) {
  if (auto changed = record_response_status(r, clock, reason)) emit_question_timeline(events, *changed);
  // Cleared even if its cycle is not found, so a further interruption does not discard the same
  // detection again.
  auto pending = std::exchange(r.timeline.pending_detection_cycle_id, std::nullopt);
  if (!pending) return;
  auto found = std::ranges::find_if(r.timeline.cycles, [&](const QuestionTimeline& c) { return c.cycle_id == *pending; });
  if (found == r.timeline.cycles.end()) return;
  found->detection_result_ms = since_start(*found, clock.steady_now());
  found->detection_discarded_reason = std::string(reason);
  ++found->version;
  found->updated_at = unix_millis_or_zero(clock.wall_now());
  emit_question_timeline(events, *found);
}

void emit_listen_requests(shell::EventBus& events, const RequestTable& table) {
  events.emit(kRequestsEvent(table.requests));
}

void emit_request_updated(shell::EventBus& events, const ListenRequest& request) {
  events.emit(kRequestUpdatedEvent(request));
}

namespace {
// Every member request_to_json writes but the answer and the version.
bool same_members(const ListenRequest& a, const ListenRequest& b) {
  // Has to cover the same members as the `fields` of `ListenRequest` and the copy in
  // `write_members`. A member missing here could change without the kept parts being rewritten,
  // and the window would get its old value.
  return a.id == b.id && a.task_id == b.task_id && a.task_revision == b.task_revision && a.question == b.question &&
         a.cues == b.cues && a.suggestions == b.suggestions && a.status == b.status &&
         a.generation_id == b.generation_id && a.generation_order == b.generation_order &&
         a.translation_language == b.translation_language && a.priority == b.priority && a.parent_id == b.parent_id;
}

// Inside a JSON string value quotes are escaped, so a question containing this very text does not
// match the key.
constexpr std::string_view kAnswerKey = ",\"answer\":\"";
constexpr std::string_view kVersionKey = ",\"version\":";
}  // namespace

void StreamedRequestRecord::write_members(const ListenRequest& request) {
  members_ = ListenRequest{
      .id = request.id,
      .task_id = request.task_id,
      .task_revision = request.task_revision,
      .question = request.question,
      .cues = request.cues,
      .suggestions = request.suggestions,
      .status = request.status,
      .generation_id = request.generation_id,
      .generation_order = request.generation_order,
      .translation_language = request.translation_language,
      .version = 0,
      .priority = request.priority,
      .parent_id = request.parent_id,
  };
  // Written by the record's one writer, then cut around the answer and the version. The answer is
  // the first member after plain ones, so its key is the first match; the version follows the only
  // nested members, with nothing but a number and strings after it, so its key is the last match.
  const std::string all = json::Text(request_to_json(members_)).text;
  const auto answer_at = all.find(kAnswerKey) + kAnswerKey.size();
  const auto version_at = all.rfind(kVersionKey) + kVersionKey.size();
  // With the empty answer and version 0, the text has the form
  // ..."answer":"","cues":[],...,"version":0,"priority":1.0}. The head ends after the answer's
  // opening quote, the middle runs from the comma before cues through the version's colon, and the
  // tail starts at the comma before priority. `write` puts the closing quote back itself.
  head_ = all.substr(0, answer_at);
  middle_ = all.substr(answer_at + 1, version_at - answer_at - 1);  // past the empty answer's closing quote
  tail_ = all.substr(version_at + 1);                              // past the version's "0"
  written_ = true;
}

// The held text's form is reused when `text` continues it and the two escape alike piece by piece:
// the held text ends on a whole character and the new end does not start inside one.
const std::string& GrowingJsonString::escaped(std::string_view text) {
  // Steps back to the start of the held text's last character. For the bytes 61 C3 A9, `last` goes
  // from 3 to 2 over A9, then to 1, and C3 A9 is checked as a whole character. If the text ended
  // at C3, that lone byte would fail the check.
  std::size_t last = text_.size();
  while (last > 0 && text_.size() - last < 4 && is_continuation_byte(text_[last - 1])) --last;
  if (last > 0) --last;
  const bool grew = text.starts_with(text_) &&
                    !(text.size() > text_.size() && is_continuation_byte(text[text_.size()])) &&
                    text::is_valid_utf8(std::string_view(text_).substr(last));
  // After clearing, the code below treats the whole text as the new end, so a replaced or
  // shortened text takes the same path as a first one.
  if (!grew) {
    text_.clear();
    escaped_.clear();
  }
  if (text.size() > text_.size()) {
    std::string piece;
    json::append_string(piece, text.substr(text_.size()));
    // Leaves out the quotes `append_string` puts around the piece: for "ab" with its quotes, 4
    // bytes long, 2 bytes are taken from position 1.
    escaped_.append(piece, 1, piece.size() - 2);
    text_.append(text.substr(text_.size()));
  }
  // Refers to the member, so the next call changes what the caller holds.
  return escaped_;
}

std::string answer_chunk_record(GrowingJsonString& accumulated_json, std::string_view accumulated,
                                std::string_view question) {
  const auto& escaped = accumulated_json.escaped(accumulated);
  std::string out;
  // The 32 bytes are the fixed text, 16 + 13 + 1, and the question's two quotes. Escapes in the
  // question may exceed this, which costs only a reallocation.
  out.reserve(escaped.size() + question.size() + 32);
  out += "{\"accumulated\":\"";
  out += escaped;
  out += "\",\"question\":";
  json::append_string(out, question);
  out += '}';
  return out;
}

const std::string& StreamedRequestRecord::write(const ListenRequest& request) {
  // An answer that grew or a new version does not count as a difference, so a plain fragment skips
  // the rewrite.
  if (!written_ || !same_members(members_, request)) write_members(request);
  const auto& escaped_answer = answer_.escaped(request.answer);
  out_.clear();
  // 20 is the most decimal digits a 64-bit unsigned version can have.
  out_.reserve(head_.size() + escaped_answer.size() + middle_.size() + 20 + tail_.size());
  out_ += head_;
  out_ += escaped_answer;
  out_ += '"';
  out_ += middle_;
  out_ += std::to_string(request.version);
  out_ += tail_;
  // The buffer is reused, so the result must be consumed before the next call.
  return out_;
}

void emit_question_promoted(shell::EventBus& events, std::string_view question, double priority) {
  events.emit(kQuestionPromotedEvent(QuestionPromoted{std::string(question), priority}));
}

void emit_answer_start(shell::EventBus& events, std::string_view question) {
  events.emit(kAnswerStartEvent(AnswerStart{std::string(question)}));
}

void emit_answer_chunk(shell::EventBus& events, std::string_view accumulated, std::string_view question) {
  events.emit(kAnswerChunkEvent(AnswerChunk{std::string(accumulated), std::string(question)}));
}

void emit_answer_end(shell::EventBus& events, std::string_view answer, std::string_view question) {
  events.emit(kAnswerEndEvent(AnswerEnd{std::string(answer), std::string(question)}));
}

void emit_question_timeline(shell::EventBus& events, const QuestionTimeline& cycle) {
  log::info(kRealtimeLogTarget, "{}", timeline_log_line(cycle));
  events.emit(kQuestionTimelineEvent(cycle));
}

// Sends the cycle as it stands, without raising its version or its update time.
void emit_in_flight_timeline(RealtimeRecord& r, shell::EventBus& events) {
  if (auto* cycle = in_flight_cycle(r)) emit_question_timeline(events, *cycle);
}

}  // namespace vrix::realtime
