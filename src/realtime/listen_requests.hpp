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
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"

namespace vrix::realtime {

enum class RequestStatus : std::uint8_t { available, queued, generating, answered, incomplete };

std::string_view request_status_text(RequestStatus status);

struct ListenRequest {
  std::string id;
  std::string task_id;
  std::uint64_t task_revision = 1;
  std::string question;
  std::string answer;  // the visible answer, cue and follow-up blocks removed
  std::vector<std::string> cues;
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
  std::string transcript_snapshot;
  json::Value memory_snapshot = json::Value::array();
  std::optional<json::Value> follow_up_source;  // {parent_task, parent_answer} on follow-ups

  bool operator==(const ListenRequest&) const = default;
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
};

struct QuestionTimelines {
  std::vector<QuestionTimeline> cycles;
  std::optional<std::string> pending_detection_cycle_id;
  bool operator==(const QuestionTimelines&) const = default;
};

}  // namespace vrix::realtime
