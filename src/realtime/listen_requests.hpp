#pragma once
// The questions of a listen session and their answers: every `ListenRequest` with its status, the
// table that holds them with the selected, in-flight and bound-response ids, and the timing record
// of each question cycle. The Listen window renders its question list from this table only.
//
// Lives inside `RealtimeRecord`; every operation runs with the record's lock held by the caller and
// never takes it itself. Events are emitted under that lock (emitting never blocks), so their order
// is the order of the changes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "page_events.hpp"
#include "realtime/follow_up_suggestions.hpp"
#include "record_fields.hpp"

namespace vrix::shell {
class EventBus;
}

namespace vrix::realtime {

struct RealtimeRecord;

enum class RequestStatus : std::uint8_t { available, queued, generating, answered, incomplete };

std::string_view request_status_text(RequestStatus status);

struct ListenRequest {
  std::string id;
  std::string task_id;
  std::uint64_t task_revision = 1;
  std::string question;
  std::string answer;  // the visible answer, cue and follow-up blocks removed
  std::vector<std::string> cues;
  std::vector<Suggestion> suggestions;
  RequestStatus status = RequestStatus::available;
  std::optional<std::string> generation_id;
  std::uint64_t generation_order = 0;
  std::optional<std::string> translation_language;
  std::uint64_t version = 1;
  double priority = 1.0;
  std::optional<std::string> parent_id;  // present only on follow-ups

  // Never written to the window.
  std::vector<std::string> task_evidence;
  std::string raw_answer;  // every fragment of the current generation, markup included
  std::size_t raw_answer_units = 0;  // UTF-16 units of raw_answer, counted as fragments arrive
  std::string transcript_snapshot;
  json::Value memory_snapshot = json::Value::array();
  std::optional<json::Value> follow_up_source;  // {parent_task, parent_answer} on follow-ups

  bool operator==(const ListenRequest&) const = default;

  // Absent optionals are null, except `parentId`, which only follow-ups have and is otherwise left
  // out; `priority` is written with a decimal point.
  static constexpr std::string_view page_name = "ListenRequest";
  static constexpr auto fields = std::tuple{
      field("id", &ListenRequest::id),
      field("taskId", &ListenRequest::task_id),
      field("taskRevision", &ListenRequest::task_revision),
      field("question", &ListenRequest::question),
      field("answer", &ListenRequest::answer),
      field("cues", &ListenRequest::cues),
      field("suggestions", &ListenRequest::suggestions),
      field("status", &ListenRequest::status),
      field("generationId", &ListenRequest::generation_id),
      field("generationOrder", &ListenRequest::generation_order),
      field("translationLanguage", &ListenRequest::translation_language),
      field("version", &ListenRequest::version),
      field("priority", &ListenRequest::priority),
      field("parentId", &ListenRequest::parent_id, WhenEmpty::left_out),
  };
};

struct RequestTable {
  std::vector<ListenRequest> requests;  // creation order, never reordered or shortened in a session
  std::optional<std::string> selected_id;
  std::optional<std::string> in_flight_id;
  std::optional<std::string> bound_response_id;
  std::uint64_t generation_counter = 0;
  bool operator==(const RequestTable&) const = default;
};

// The timing record of one question cycle (detection and answer).
struct QuestionTimeline {
  std::string cycle_id;
  std::uint64_t version = 0;
  std::optional<std::string> request_id;
  std::optional<std::string> generation_id;
  std::optional<std::string> question;
  std::optional<bool> transcript_was_final;
  std::optional<std::uint64_t> detection_started_ms;
  std::optional<std::uint64_t> detection_result_ms;
  std::optional<bool> detection_ready;
  std::optional<std::string> detection_failed_reason;
  std::optional<std::string> detection_discarded_reason;
  std::optional<std::uint64_t> response_requested_ms;
  std::optional<std::uint64_t> first_fragment_ms;
  std::optional<std::uint64_t> answer_done_ms;
  std::optional<std::string> response_status;
  std::uint64_t updated_at = 0;
  // The cycle's start on the monotonic clock; every millisecond value counts from it.
  std::optional<Clock::SteadyTime> started_at;
  bool operator==(const QuestionTimeline&) const = default;

  // Every member but the start instant, which stays on this side.
  static constexpr std::string_view page_name = "QuestionTimeline";
  static constexpr auto fields = std::tuple{
      field("cycleId", &QuestionTimeline::cycle_id),
      field("version", &QuestionTimeline::version),
      field("requestId", &QuestionTimeline::request_id),
      field("generationId", &QuestionTimeline::generation_id),
      field("question", &QuestionTimeline::question),
      field("transcriptWasFinal", &QuestionTimeline::transcript_was_final),
      field("detectionStartedMs", &QuestionTimeline::detection_started_ms),
      field("detectionResultMs", &QuestionTimeline::detection_result_ms),
      field("detectionReady", &QuestionTimeline::detection_ready),
      field("detectionFailedReason", &QuestionTimeline::detection_failed_reason),
      field("detectionDiscardedReason", &QuestionTimeline::detection_discarded_reason),
      field("responseRequestedMs", &QuestionTimeline::response_requested_ms),
      field("firstFragmentMs", &QuestionTimeline::first_fragment_ms),
      field("answerDoneMs", &QuestionTimeline::answer_done_ms),
      field("responseStatus", &QuestionTimeline::response_status),
      field("updatedAt", &QuestionTimeline::updated_at),
  };
};

struct QuestionTimelines {
  std::vector<QuestionTimeline> cycles;
  std::optional<std::string> pending_detection_cycle_id;
  bool operator==(const QuestionTimelines&) const = default;
};

inline constexpr std::string_view kRequestMissing = "request_missing";

// A question moved ahead of the others, with the priority it was given.
struct QuestionPromoted {
  std::string question;
  double priority = 0;

  static constexpr std::string_view page_name = "QuestionPromoted";
  static constexpr auto fields = std::tuple{field("question", &QuestionPromoted::question),
                                            field("priority", &QuestionPromoted::priority)};
};

struct AnswerStart {
  std::string question;

  static constexpr std::string_view page_name = "AnswerStart";
  static constexpr auto fields = std::tuple{field("question", &AnswerStart::question)};
};

// The answer so far to `question`, whole at every piece.
struct AnswerChunk {
  std::string accumulated;
  std::string question;

  static constexpr std::string_view page_name = "AnswerChunk";
  static constexpr auto fields =
      std::tuple{field("accumulated", &AnswerChunk::accumulated), field("question", &AnswerChunk::question)};
};

struct AnswerEnd {
  std::string answer;
  std::string question;

  static constexpr std::string_view page_name = "AnswerEnd";
  static constexpr auto fields =
      std::tuple{field("answer", &AnswerEnd::answer), field("question", &AnswerEnd::question)};
};

inline constexpr PageEvent<std::vector<ListenRequest>> kRequestsEvent{"realtime:requests"};
inline constexpr PageEvent<ListenRequest> kRequestUpdatedEvent{"realtime:request-updated"};
inline constexpr PageEvent<QuestionPromoted> kQuestionPromotedEvent{"realtime:question-promoted"};
inline constexpr PageEvent<AnswerStart> kAnswerStartEvent{"realtime:answer-start"};
inline constexpr PageEvent<AnswerChunk> kAnswerChunkEvent{"realtime:answer-chunk"};
inline constexpr PageEvent<AnswerEnd> kAnswerEndEvent{"realtime:answer-end"};
inline constexpr PageEvent<QuestionTimeline> kQuestionTimelineEvent{"realtime:question-timeline"};

// The answer stages of a cycle that the timeline tells apart.
inline constexpr std::string_view kQueuedStatus = "queued";
inline constexpr std::string_view kStreamingStatus = "streaming";

// A request as its table writes it.
inline json::Record request_to_json(const ListenRequest& request) { return record_to_json(request); }
// Every request in table order ("[]" for none).
inline json::Record requests_to_json(const std::vector<ListenRequest>& requests) { return field_value_to_json(requests); }

// The request the user asked to answer next: it becomes "queued", and the one selected before goes
// back to "available" (never generated) or "incomplete". A request generating or answered is left
// as it is. kRequestMissing for an unknown id, with nothing changed.
Result<void> select_listen_request(RequestTable& table, std::string_view id);

// A generation starts for the request: it is in flight, its answer and blocks emptied.
void start_generation(RequestTable& table, std::string_view request_id, std::string_view generation_id);

// Appends a fragment to the in-flight request's raw answer; its visible answer hides the blocks and
// any block just beginning. The request after the change (valid until the table changes), or null
// when no request is in flight.
const ListenRequest* append_answer_delta(RequestTable& table, std::string_view text);

// Ends the generation in flight: a complete one reads its cues and suggestions and is "answered"
// unless its visible answer is blank; any other ends "incomplete". A copy, or nothing when none ran.
std::optional<ListenRequest> finish_generation(RequestTable& table, bool complete);

// The answer request for the request was not sent: it becomes "incomplete".
void release_request(RequestTable& table, std::string_view id);

// Settles every open request when the session stops or its connection ends.
void close_requests(RequestTable& table);

// The Info line written for every timeline change.
std::string timeline_log_line(const QuestionTimeline& cycle);

// The answer stage `status` of the in-flight request's cycle: "streaming" only moves a cycle that
// is still "queued" (setting its first fragment), every other stage ends the answer. The changed
// cycle, or nothing (no cycle for the generation in flight, or a "streaming" too late).
std::optional<QuestionTimeline> record_response_status(RealtimeRecord& r, const Clock& clock, std::string_view status);

// The session was "paused", "stopped" or "disconnected": ends the answer stage of the cycle in
// flight and discards the pending detection, emitting each changed cycle.
void record_interruption(RealtimeRecord& r, shell::EventBus& events, const Clock& clock, std::string_view reason);

// The events of the table, each to every window.
void emit_listen_requests(shell::EventBus& events, const RequestTable& table);
void emit_request_updated(shell::EventBus& events, const ListenRequest& request);

// A text's JSON string form (json::append_string's, its quotes left off) kept while the text grows:
// a text that continues the one held escapes only its new end.
class GrowingJsonString {
 public:
  const std::string& escaped(std::string_view text);

 private:
  std::string text_;
  std::string escaped_;
};

// The record of kAnswerChunkEvent, byte for byte AnswerChunk's writer, the accumulated text escaped
// through `accumulated_json`: a long answer is not escaped again whole at every piece.
std::string answer_chunk_record(GrowingJsonString& accumulated_json, std::string_view accumulated,
                                std::string_view question);

// The record of kRequestUpdatedEvent for a request whose answer streams, byte for byte
// request_to_json's, kept between fragments: the members around the answer are written again only
// when one of them changed, and an answer that only grew has just its new end escaped.
class StreamedRequestRecord {
 public:
  const std::string& write(const ListenRequest& request);

 private:
  void write_members(const ListenRequest& request);

  ListenRequest members_;  // the request the parts were written from, its answer left empty
  bool written_ = false;
  std::string head_;    // up to the answer's opening quote
  std::string middle_;  // from its closing quote up to the version's value
  std::string tail_;    // after the version's value
  GrowingJsonString answer_;
  std::string out_;
};
void emit_question_promoted(shell::EventBus& events, std::string_view question, double priority);
void emit_answer_start(shell::EventBus& events, std::string_view question);
void emit_answer_chunk(shell::EventBus& events, std::string_view accumulated, std::string_view question);
void emit_answer_end(shell::EventBus& events, std::string_view answer, std::string_view question);
// Also writes the timeline log line.
void emit_question_timeline(shell::EventBus& events, const QuestionTimeline& cycle);
// The cycle of the generation in flight, when there is one.
void emit_in_flight_timeline(RealtimeRecord& r, shell::EventBus& events);

}  // namespace vrix::realtime

template <>
struct vrix::EnumTexts<vrix::realtime::RequestStatus> {
  using S = realtime::RequestStatus;
  static constexpr std::array values = {
      std::pair{S::available, std::string_view("available")}, std::pair{S::queued, std::string_view("queued")},
      std::pair{S::generating, std::string_view("generating")}, std::pair{S::answered, std::string_view("answered")},
      std::pair{S::incomplete, std::string_view("incomplete")},
  };
};
