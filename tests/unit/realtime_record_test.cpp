/*
 * Checks how the record of a realtime session is reset, how its current session is recognised and
 * how its lock reports a failed holder. The resets are driven by a table that pairs a change to a
 * field with a test for its initial value and with what each reset should do to it. The reset
 * tests apply all the changes to one record, call the reset and compare every row with its flags.
 * The tests of the session and the lock work on their own records, without the table.
 */
#include "realtime/realtime_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;

// The time fields need a value that differs from their initial one; the exact instant does not
// matter.
const Clock::SteadyTime kInstant = Clock::SteadyTime(5s);

// A field added to the record needs its own row here, or the reset tests do not cover it. The name
// only serves the failure messages.
struct FieldRow {
  const char* name;
  std::function<void(RealtimeRecord&)> change;       // moves the field off its initial value
  std::function<bool(const RealtimeRecord&)> initial;  // the field holds its initial value
  bool kept_by_start;
  bool kept_by_stop;
};

// One row per field of the record: a start resets exactly its own list and leaves every other field
// to the start itself; a stop resets everything but the settled requests and the capture generation.
#define FIELD(member, value, start, stop)                                                   \
  FieldRow {                                                                                \
    #member, [](RealtimeRecord& r) { r.member = value; },                                   \
        [](const RealtimeRecord& r) { return r.member == RealtimeRecord{}.member; }, start, \
        stop                                                                                \
  }
// Names for the two flags, so that a row reads as "kept at start, reset at stop" instead of a pair
// of bare booleans.
constexpr bool kept = true;
constexpr bool reset = false;

// Values with commas inside braces or template arguments stand in parentheses, because the
// preprocessor would otherwise split them into several macro arguments. The writer and the audio
// child have hand-written rows that test for presence. The audio child is a non-null pointer to an
// int under another type: it may be compared and released, since the shared pointer keeps the
// int's deleter, but must not be dereferenced.
std::vector<FieldRow> field_rows() {
  return {
      FIELD(active, true, kept, reset),
      FIELD(audio_capture_failed, true, kept, reset),
      FIELD(paused, true, kept, reset),
      FIELD(end_of_turn_running, true, reset, reset),
      FIELD(answer_streaming, true, kept, reset),
      FIELD(response_requested, true, kept, reset),
      FieldRow{"writer", [](RealtimeRecord& r) { r.writer = ws_channel().first; },
               [](const RealtimeRecord& r) { return !r.writer.has_value(); }, kept, reset},
      FIELD(session_token, "token", kept, reset),
      FIELD(usage_reservation, "reservation", kept, reset),
      FIELD(session_tokens_used, 42u, kept, reset),
      FieldRow{"audio_child",
               [](RealtimeRecord& r) { r.audio_child = std::static_pointer_cast<AudioChild>(std::shared_ptr<void>(std::make_shared<int>(0))); },
               [](const RealtimeRecord& r) { return r.audio_child == nullptr; }, kept, reset},
      FIELD(instructions, "Answer briefly.", kept, reset),
      FIELD(context_json, "null", kept, reset),
      FIELD(context_documents, "résumé", kept, reset),
      FIELD(answer_budget, 420u, kept, reset),
      FIELD(transcription_languages, std::vector<std::string>{"fr"}, kept, reset),
      FIELD(turn_sequence_counter, 3u, kept, reset),
      FIELD(debug_metrics, (DebugMetrics{.stt_ms = 12, .updated_at = 9}), reset, reset),
      FIELD(transcript.item_order, (std::map<std::string, ItemOrder, std::less<>>{{"a", {}}}), reset, reset),
      FIELD(transcript.finalised, (std::set<std::pair<std::string, std::uint64_t>>{{"a", 0}}), reset, reset),
      FIELD(transcript.buffer, (std::deque<BufferedTranscriptItem>{{TranscriptItem{.text = "hi"}, 2}}), reset, reset),
      FIELD(transcript.recent_lines, std::deque<std::string>{"hi"}, kept, reset),
      FIELD(turn, TurnTracker{.speech_active = true}, reset, reset),
      FIELD(memory, MeetingMemory{.counter = 1}, reset, reset),
      FIELD(requests.requests, std::vector<ListenRequest>{ListenRequest{.id = "r"}}, reset, kept),
      FIELD(requests.selected_id, "r", reset, kept),
      FIELD(requests.in_flight_id, "r", reset, kept),
      FIELD(requests.bound_response_id, "resp", reset, kept),
      FIELD(requests.generation_counter, 2u, reset, kept),
      FIELD(timeline.cycles, std::vector<QuestionTimeline>{QuestionTimeline{.cycle_id = "c"}}, reset, reset),
      FIELD(timeline.pending_detection_cycle_id, "c", reset, reset),
      FIELD(promotion_question, "Why?", kept, reset),
      FIELD(streamed_answer, "Because", kept, reset),
      FIELD(audio_check, AudioCheckStatus{.active = true}, kept, reset),
      FIELD(last_answer_activity_at, kInstant, kept, reset),
      FIELD(response_requested_at, kInstant, kept, reset),
      FIELD(last_audio_at, kInstant, kept, reset),
      FIELD(last_transcript_at, kInstant, reset, reset),
      FIELD(capture_ended, true, kept, reset),
      FIELD(capture_generation, 7u, kept, kept),
  };
}
#undef FIELD

// The common starting point of both reset tests: no field holds its initial value, so a field
// found initial afterwards was cleared by the reset.
RealtimeRecord changed_record() {
  RealtimeRecord r;
  for (const auto& row : field_rows()) row.change(r);
  return r;
}

// Proves the table before the reset tests rely on it. A row whose change did nothing would let a
// field marked as reset pass even if the reset forgot it. Each change is tried on a fresh record,
// so that no other row can account for the difference.
TEST(RealtimeRecord, InitialValues) {
  RealtimeRecord r;
  for (const auto& row : field_rows()) {
    EXPECT_TRUE(row.initial(r)) << row.name;
    RealtimeRecord changed;
    row.change(changed);
    EXPECT_FALSE(row.initial(changed)) << row.name << ": the row must move the field";
  }
  // The rows compare with a default record and so cannot notice a changed default; these lines pin
  // some of the values themselves.
  EXPECT_EQ(r.context_json, "");
  EXPECT_EQ(r.answer_budget, 0u);
  EXPECT_TRUE(r.requests.requests.empty());
  EXPECT_FALSE(r.debug_metrics.stt_ms.has_value());
  EXPECT_EQ(r.debug_metrics.updated_at, 0u);
}

TEST(RealtimeRecord, ResetForStartResetsExactlyItsList) {
  auto r = changed_record();
  r.reset_for_start();
  // The comparison works both ways: a field that should be kept fails if it was cleared, and one
  // that should be reset fails if it survived.
  for (const auto& row : field_rows()) EXPECT_EQ(row.initial(r), !row.kept_by_start) << row.name;
}

// The requests behave in the opposite way at the two resets: a start clears them, a stop leaves
// them readable. The capture generation, set to 7 by its row, survives both.
TEST(RealtimeRecord, ResetForStopKeepsOnlyTheRequestsAndTheCaptureGeneration) {
  auto r = changed_record();
  r.reset_for_stop();
  for (const auto& row : field_rows()) EXPECT_EQ(row.initial(r), !row.kept_by_stop) << row.name;
}

TEST(RealtimeRecord, CurrentSessionIsTheWritersChannelNotItsContent) {
  RealtimeRecord r;
  auto [first, first_rx] = ws_channel();
  // A copied sender still refers to the same channel, which is how a task can later ask whether
  // its session is the current one.
  WsSender own = first;  // a task's clone
  EXPECT_FALSE(is_current_session(r, own)) << "no writer";

  r.writer = first;
  EXPECT_TRUE(is_current_session(r, own));

  auto [second, second_rx] = ws_channel();  // an equal, empty channel of a new session
  r.writer = second;
  EXPECT_FALSE(is_current_session(r, own)) << "replaced";
  EXPECT_TRUE(is_current_session(r, second));

  // With no writer there is no current session, even for the sender that was current just before.
  r.writer.reset();
  EXPECT_FALSE(is_current_session(r, second)) << "cleared";
}

TEST(RealtimeRecord, PoisonedRecordGivesTheCommandsThePoisonedText) {
  RealtimeState state;
  {
    // The inner block releases the lock before the copying functions below take it themselves.
    auto lock = state.lock();
    (*lock)->requests.requests.push_back(ListenRequest{.id = "r"});
    (*lock)->transcript.recent_lines = {"hello"};
  }
  ASSERT_EQ(copy_listen_requests(state)->size(), 1u);
  ASSERT_EQ(*copy_recent_transcript_lines(state), std::vector<std::string>{"hello"});
  try {
    // The exception unwinds through the held lock, and that is what poisons the state. It is
    // caught outside the lock's scope so the test can go on.
    auto lock = state.lock();
    throw std::runtime_error("a holder fails inside");
  } catch (const std::runtime_error&) {
  }
  // The request and the line are still in the record, but both functions now return the error
  // instead of the data they returned above.
  EXPECT_EQ(copy_listen_requests(state).error(), kPoisonedLock);
  EXPECT_EQ(copy_recent_transcript_lines(state).error(), kPoisonedLock);
}

}  // namespace
}  // namespace vrix::realtime
