/*
 * Drives a table of requests through selection, generation, streaming and closing, and checks the
 * JSON, events and log lines built from it. start_generation puts one request in flight,
 * append_answer_delta adds to that one and finish_generation settles it, so the calls depend on
 * that order. TimelineFixture adds a cycle tied to the same request and generation, with a manual
 * clock that makes elapsed times exact. The last tests compare the incremental writers of streamed
 * answers with the plain JSON writer, and feed in malformed UTF-8.
 */
#include "realtime/listen_requests.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/text.hpp"
#include "captured_log.hpp"
#include "realtime/realtime_state.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;
using S = RequestStatus;

ListenRequest request(std::string id) {
  return ListenRequest{.id = id, .task_id = id, .question = "Q " + id};
}

// Two requests "A" and "B", as created (available, version 1).
RequestTable two_requests() {
  RequestTable table;
  table.requests = {request("A"), request("B")};
  return table;
}

ListenRequest& at(RequestTable& t, std::size_t i) { return t.requests[i]; }

// One row of the transition table: before and op run on a fresh table, then both requests and both
// ids are compared. The expected versions count the changes made by before and op together. When B
// replaces A, for example, A goes from 1 to 2 when queued and to 3 when it becomes available
// again, while B goes from 1 to 2.
struct TransitionRow {
  const char* name;
  std::function<void(RequestTable&)> before;  // brings the table to the row's starting point
  std::function<void(RequestTable&)> op;
  S a_status;
  std::uint64_t a_version;  // versions start at 1
  S b_status;
  std::uint64_t b_version;
  std::optional<std::string> selected;
  std::optional<std::string> in_flight;
};

auto select(const char* id) {
  return [id](RequestTable& t) { ASSERT_TRUE(select_listen_request(t, id)); };
}
void nothing(RequestTable&) {}

TEST(ListenRequests, StatusTransitions) {
  // Leaves A queued with a generation behind it. That past generation is what sends A back to
  // incomplete, not to available, when it later loses its place.
  auto generated_then_queued = [](RequestTable& t) {
    start_generation(t, "A", "g1");
    finish_generation(t, false);  // A incomplete, v3
    select("A")(t);               // A queued, v4
  };
  // What a queued request falls back to depends on how it loses its place. Replaced or closed, it
  // becomes available if it was never generated and incomplete otherwise; release_request makes it
  // incomplete even when it was never generated. Selecting a request that is already queued,
  // answered or generating leaves its version alone.
  const std::vector<TransitionRow> rows = {
      {"select an available one", nothing, select("A"), S::queued, 2, S::available, 1, "A", {}},
      {"select the queued one again", select("A"), select("A"), S::queued, 2, S::available, 1, "A", {}},
      {"B replaces A never generated", select("A"), select("B"), S::available, 3, S::queued, 2, "B", {}},
      {"B replaces A with a generation", generated_then_queued, select("B"), S::incomplete, 5, S::queued, 2, "B", {}},
      {"select an incomplete one",
       [](RequestTable& t) {
         start_generation(t, "A", "g1");
         finish_generation(t, false);
       },
       select("A"), S::queued, 4, S::available, 1, "A", {}},
      {"select an answered one changes nothing",
       [](RequestTable& t) {
         // B is selected first and stays selected, which shows that generating an answer for A
         // leaves another request's selection alone. A goes from 1 through start, fragment and
         // finish to 4, and selecting it afterwards adds nothing.
         select("B")(t);
         start_generation(t, "A", "g1");
         append_answer_delta(t, "Yes.");
         finish_generation(t, true);
       },
       select("A"), S::answered, 4, S::queued, 2, "B", {}},
      {"select a generating one changes nothing", [](RequestTable& t) { start_generation(t, "A", "g1"); }, select("A"),
       S::generating, 2, S::available, 1, {}, "A"},
      {"start a generation of the selected one", select("A"),
       [](RequestTable& t) { start_generation(t, "A", "g1"); }, S::generating, 3, S::available, 1, {}, "A"},
      {"a complete non-blank answer is answered", [](RequestTable& t) { start_generation(t, "A", "g1"); },
       [](RequestTable& t) {
         append_answer_delta(t, "Because.");
         finish_generation(t, true);
       },
       S::answered, 4, S::available, 1, {}, {}},
      {"a complete blank answer is incomplete", [](RequestTable& t) { start_generation(t, "A", "g1"); },
       [](RequestTable& t) {
         // Line breaks, a no-break space and a cue block leave no visible text, so the complete
         // answer still counts as blank. The fragment raises the version all the same: 2 after the
         // start, 3 here, 4 at the finish.
         append_answer_delta(t, " \n\u00a0\n<vrix_cues>[]</vrix_cues>");
         finish_generation(t, true);
       },
       S::incomplete, 4, S::available, 1, {}, {}},
      {"an unfinished answer is incomplete", [](RequestTable& t) { start_generation(t, "A", "g1"); },
       [](RequestTable& t) { finish_generation(t, false); }, S::incomplete, 3, S::available, 1, {}, {}},
      {"release of the selected one", select("A"), [](RequestTable& t) { release_request(t, "A"); }, S::incomplete, 3,
       S::available, 1, {}, {}},
      {"close settles in flight and queued",
       [](RequestTable& t) {
         // A is in flight while B is queued, so close must settle both: A goes from 2 to 3 as
         // incomplete, and B from 2 to 3 as available because it has no generation.
         start_generation(t, "A", "g1");
         select("B")(t);
       },
       close_requests, S::incomplete, 3, S::available, 3, {}, {}},
      {"close makes a queued one with a generation incomplete",
       [&](RequestTable& t) { generated_then_queued(t); }, close_requests, S::incomplete, 5, S::available, 1, {}, {}},
  };
  for (const auto& row : rows) {
    auto t = two_requests();
    row.before(t);
    row.op(t);
    EXPECT_EQ(at(t, 0).status, row.a_status) << row.name;
    EXPECT_EQ(at(t, 0).version, row.a_version) << row.name;
    EXPECT_EQ(at(t, 1).status, row.b_status) << row.name;
    EXPECT_EQ(at(t, 1).version, row.b_version) << row.name;
    EXPECT_EQ(t.selected_id, row.selected) << row.name;
    EXPECT_EQ(t.in_flight_id, row.in_flight) << row.name;
  }
}

TEST(ListenRequests, UnknownIdIsRequestMissingAndChangesNothing) {
  auto t = two_requests();
  select("A")(t);
  const auto before = t;
  auto result = select_listen_request(t, "a");  // ids compare byte for byte
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "request_missing");
  EXPECT_EQ(t, before);
}

TEST(ListenRequests, GenerationBookkeeping) {
  auto t = two_requests();
  // Set by hand so that the check below proves that a new start clears it.
  t.bound_response_id = "resp_0";
  start_generation(t, "A", "g1");
  EXPECT_EQ(t.generation_counter, 1u);
  EXPECT_FALSE(t.bound_response_id);
  // A second start without a finish moves the in-flight mark to B. The counter goes from 1 to 2,
  // and B takes that number as its generation_order.
  start_generation(t, "B", "g2");
  EXPECT_EQ(at(t, 1).generation_order, 2u);
  EXPECT_EQ(at(t, 1).generation_id, "g2");
  EXPECT_EQ(t.in_flight_id, "B");
}

TEST(ListenRequests, FragmentsWithNothingInFlightChangeNothing) {
  auto t = two_requests();
  const auto before = t;
  EXPECT_FALSE(append_answer_delta(t, "stray"));
  EXPECT_FALSE(finish_generation(t, true));
  EXPECT_EQ(t, before);
}

TEST(ListenRequests, StreamingHidesTheBlocksAndTheFinalParseReadsThem) {
  auto t = two_requests();
  start_generation(t, "A", "g1");
  EXPECT_EQ(append_answer_delta(t, "Rust is memory safe.")->answer, "Rust is memory safe.");
  // The tag is not closed yet, but its text and the line break before it must already stay out of
  // the answer. The version still rises: 2 at the start, then 3 and 4 for the two fragments.
  auto tail = append_answer_delta(t, "\n<vrix_cues");
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->answer, "Rust is memory safe.") << "a block just beginning is hidden";
  EXPECT_EQ(tail->version, 4u);
  // This fragment starts with the bracket that closes the tag begun in the previous one, so the
  // block can only be recognised in the accumulated raw answer, not in a single fragment.
  auto blocks = append_answer_delta(
      t, R"(>["memory safe"]</vrix_cues>)"
         "\n"
         R"(<vrix_followups>[{"label":"Examples","instruction":"Give two examples."}]</vrix_followups>)");
  EXPECT_EQ(blocks->answer, "Rust is memory safe.");
  EXPECT_TRUE(blocks->cues.empty()) << "streaming never reads the blocks";
  EXPECT_TRUE(blocks->suggestions.empty());

  // Only now are the blocks parsed into cues and suggestions; the visible answer stays as streamed
  // and the raw text is cleared.
  auto done = finish_generation(t, true);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->answer, "Rust is memory safe.");
  EXPECT_EQ(done->cues, std::vector<std::string>{"memory safe"});
  EXPECT_EQ(done->suggestions, (std::vector<Suggestion>{{"Examples", "Give two examples."}}));
  EXPECT_EQ(done->status, S::answered);
  EXPECT_TRUE(at(t, 0).raw_answer.empty());
  EXPECT_EQ(*done, at(t, 0)) << "the copy is the table's request";
}

TEST(ListenRequests, JsonForm) {
  // Without values, generationId and translationLanguage are written as null, whereas parentId is
  // left out altogether.
  auto plain = request("A");
  EXPECT_EQ(json::write(request_to_json(plain)),
            R"({"id":"A","taskId":"A","taskRevision":1,"question":"Q A","answer":"","cues":[],"suggestions":[],)"
            R"("status":"available","generationId":null,"generationOrder":0,"translationLanguage":null,"version":1,)"
            R"("priority":1.0})");

  auto follow_up = request("F");
  follow_up.parent_id = "A";
  follow_up.status = S::answered;
  follow_up.generation_id = "g7";
  follow_up.generation_order = 7;
  follow_up.translation_language = "fr";
  follow_up.answer = "Oui « bien sûr »";
  follow_up.cues = {"bien sûr"};
  follow_up.suggestions = {{"More", "Say more."}};
  follow_up.priority = 0.85;
  // This field and the next two are filled only to show that they do not reach the JSON.
  follow_up.raw_answer = "hidden";
  follow_up.task_evidence = {"hidden"};
  follow_up.transcript_snapshot = "hidden";
  EXPECT_EQ(json::write(request_to_json(follow_up)),
            R"({"id":"F","taskId":"F","taskRevision":1,"question":"Q F","answer":"Oui « bien sûr »",)"
            R"("cues":["bien sûr"],"suggestions":[{"label":"More","instruction":"Say more."}],)"
            R"("status":"answered","generationId":"g7","generationOrder":7,"translationLanguage":"fr",)"
            R"("version":1,"priority":0.85,"parentId":"A"})");

  EXPECT_EQ(json::write(requests_to_json({})), "[]");
  const auto one = json::write(request_to_json(plain));
  EXPECT_EQ(json::write(requests_to_json({plain, follow_up})),
            "[" + one + "," + json::write(request_to_json(follow_up)) + "]");
}

// A record with request "A" in flight under generation "g1" and one cycle of that generation, as an
// implementation that creates cycles at detection time would leave it.
struct TimelineFixture : ::testing::Test {
  RealtimeRecord r;
  ManualClock clock;
  shell::EventBus bus;
  std::shared_ptr<shell::RecordingEventSink> sink = std::make_shared<shell::RecordingEventSink>();
  std::shared_ptr<test::CapturedLog> logs = std::make_shared<test::CapturedLog>();

  TimelineFixture() {
    bus.add_sink(sink);
    log::set_sink(logs);
    r.requests = two_requests();
    // The cycle below must carry the same request and generation ids as this start, or
    // record_response_status finds no cycle to update. Its started_at is the clock's present, so
    // later times are milliseconds since construction.
    start_generation(r.requests, "A", "g1");
    r.timeline.cycles.push_back(QuestionTimeline{.cycle_id = "c1",
                                                 .version = 1,
                                                 .request_id = "A",
                                                 .generation_id = "g1",
                                                 .question = "Why \"Rust\"?",
                                                 .transcript_was_final = true,
                                                 .detection_started_ms = 12,
                                                 .response_status = "queued",
                                                 .started_at = clock.steady_now()});
  }
  // The log sink is global: without this reset, later tests in the process would still log to the
  // one captured here.
  ~TimelineFixture() override { log::set_sink(nullptr); }
};

TEST_F(TimelineFixture, FirstFragmentOnlyFromQueued) {
  // The advance shows in both times: 850 ms since the cycle's start, and a wall time of
  // 1'700'000'000'850, which is 850 ms past the manual clock's starting point.
  clock.advance(850ms);
  auto streaming = record_response_status(r, clock, "streaming");
  ASSERT_TRUE(streaming);
  EXPECT_EQ(streaming->first_fragment_ms, 850u);
  EXPECT_EQ(streaming->version, 2u);
  EXPECT_EQ(streaming->updated_at, 1'700'000'000'850u);

  clock.advance(1s);
  EXPECT_FALSE(record_response_status(r, clock, "streaming")) << "the cycle left queued";
  EXPECT_EQ(r.timeline.cycles[0].first_fragment_ms, 850u);

  // 850 ms and 1 s give 1850. The version goes from 2 to 3, so the refused streaming call in
  // between did not count.
  auto done = record_response_status(r, clock, "completed");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->answer_done_ms, 1850u);
  EXPECT_EQ(done->response_status, "completed");
  EXPECT_EQ(done->version, 3u);
}

// Two ways to have no match: after finish_generation nothing is in flight, and after the second
// start g2 is in flight but the only cycle belongs to g1. In both cases the timeline stays equal,
// and no event is sent.
TEST_F(TimelineFixture, NothingWithoutACycleOfTheGenerationInFlight) {
  finish_generation(r.requests, true);
  const auto before = r.timeline;
  EXPECT_FALSE(record_response_status(r, clock, "completed"));
  start_generation(r.requests, "B", "g2");
  EXPECT_FALSE(record_response_status(r, clock, "completed"));
  EXPECT_EQ(r.timeline, before);
  emit_in_flight_timeline(r, bus);
  EXPECT_TRUE(sink->events().empty());
}

TEST_F(TimelineFixture, InterruptionEndsTheAnswerAndDiscardsThePendingDetection) {
  r.timeline.cycles.push_back(QuestionTimeline{.cycle_id = "c2", .version = 1, .started_at = clock.steady_now()});
  r.timeline.pending_detection_cycle_id = "c2";
  clock.advance(40ms);
  // One call settles two cycles. c1, whose answer is in flight, gets answer_done_ms and the status
  // paused; c2, which has no request yet and is found through the pending id, gets a result time
  // and a discard reason. The pending id is then cleared, so a second interruption cannot discard
  // c2 again.
  record_interruption(r, bus, clock, "paused");
  EXPECT_FALSE(r.timeline.pending_detection_cycle_id);
  const auto& c2 = r.timeline.cycles[1];
  EXPECT_EQ(c2.detection_result_ms, 40u);
  EXPECT_EQ(c2.detection_discarded_reason, "paused");
  EXPECT_EQ(c2.version, 2u);

  auto events = sink->named(kQuestionTimelineEvent);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload.text,
            R"({"cycleId":"c1","version":2,"requestId":"A","generationId":"g1","question":"Why \"Rust\"?",)"
            R"("transcriptWasFinal":true,"detectionStartedMs":12,"detectionResultMs":null,"detectionReady":null,)"
            R"("detectionFailedReason":null,"detectionDiscardedReason":null,"responseRequestedMs":null,)"
            R"("firstFragmentMs":null,"answerDoneMs":40,"responseStatus":"paused","updatedAt":1700000000040})");
  EXPECT_EQ(logs->messages(),
            (std::vector<std::string>{
                R"([realtime][timeline] cycle=c1 version=2 request="A" generation="g1" final=true )"
                R"(detection_start_ms=12 detection_result_ms=none ready=none failed=none discarded=none )"
                R"(response_queued_ms=none first_fragment_ms=none done_ms=40 response_status="paused")",
                R"([realtime][timeline] cycle=c2 version=2 request=none generation=none final=none )"
                R"(detection_start_ms=none detection_result_ms=40 ready=none failed=none discarded="paused" )"
                R"(response_queued_ms=none first_fragment_ms=none done_ms=none response_status=none)"}));

  sink->clear();
  record_interruption(r, bus, clock, "stopped");  // the pending detection is gone; the answer ends again
  EXPECT_EQ(sink->named(kQuestionTimelineEvent).size(), 1u);
}

TEST_F(TimelineFixture, AMissingStartInstantLeavesTheTimesNull) {
  // Without a start instant no elapsed time can be computed, but the status change must still go
  // through.
  r.timeline.cycles[0].started_at.reset();
  auto streaming = record_response_status(r, clock, "streaming");
  ASSERT_TRUE(streaming);
  EXPECT_FALSE(streaming->first_fragment_ms);
  EXPECT_EQ(streaming->response_status, "streaming");
}

TEST(ListenRequestEvents, PayloadsInOrder) {
  shell::EventBus bus;
  auto sink = std::make_shared<shell::RecordingEventSink>();
  bus.add_sink(sink);
  auto t = two_requests();
  emit_question_promoted(bus, "Why?", 1.0);
  emit_question_promoted(bus, "Why?", 0.85);
  emit_answer_start(bus, "Why?");
  emit_answer_chunk(bus, "Because \"x\"", "Why?");
  emit_answer_end(bus, "Because", "Why?");
  emit_request_updated(bus, at(t, 1));
  // Cleared only after the request event, since at(t, 1) needs the second request. An empty table
  // must still send an event, with [] as its payload.
  t.requests.clear();
  emit_listen_requests(bus, t);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : sink->events()) {
    EXPECT_FALSE(e.target) << "every window";
    got.emplace_back(e.name, e.payload.text);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"realtime:question-promoted", R"({"question":"Why?","priority":1.0})"},
      {"realtime:question-promoted", R"({"question":"Why?","priority":0.85})"},
      {"realtime:answer-start", R"({"question":"Why?"})"},
      {"realtime:answer-chunk", R"({"accumulated":"Because \"x\"","question":"Why?"})"},
      {"realtime:answer-end", R"({"answer":"Because","question":"Why?"})"},
      {"realtime:request-updated", json::write(request_to_json(request("B")))},
      {"realtime:requests", "[]"},
  };
  EXPECT_EQ(got, expected);
}

// The kept records of a streaming answer (its request, its chunk) against the one writer of records, fragment after
// fragment: answers that grow (through escapes, multi-byte characters, a character split between
// fragments, malformed bytes), that shrink or change (a block hidden), and members that change.
TEST(ListenRequests, StreamedRecordIsTheRecordByteForByte) {
  // Each change works on the request left by the steps before it, so their order matters. A split
  // character needs its first half in place, and the step to another request extends the answer
  // text of the one before, so kept text may match while the rest of the record differs.
  struct Step {
    const char* what;
    std::function<void(ListenRequest&)> change;
  };
  auto grow = [](std::string s) { return [s](ListenRequest& q) { q.answer += s, ++q.version; }; };
  const std::vector<Step> steps = {
      {"first fragment", grow("Rust")},
      {"quotes, backslashes and control characters", grow(" \"is\" \\ safe\n\t\x01")},
      {"characters outside ASCII", grow(" é — 😀")},
      {"a character split between fragments, first half", grow("caf\xc3")},
      {"its second half", grow("\xa9 ok")},
      {"a malformed byte", grow(" \xff")},
      {"a lead byte at the end", grow(" x\xe2\x82")},
      {"nothing new", [](ListenRequest& q) { ++q.version; }},
      {"the end hidden again", [](ListenRequest& q) { q.answer.resize(6), q.version += 1; }},
      {"a different answer", [](ListenRequest& q) { q.answer = "Other \"one\"", ++q.version; }},
      {"the question changes", [](ListenRequest& q) { q.question = "Why \"Rust\"?"; }},
      {"cues and suggestions", [](ListenRequest& q) {
         q.cues = {"a \"cue\""};
         q.suggestions = {Suggestion{.label = "More", .instruction = "Go on"}};
       }},
      {"a follow-up's parent", [](ListenRequest& q) { q.parent_id = "P"; }},
      {"status and generation", [](ListenRequest& q) {
         q.status = RequestStatus::answered;
         q.generation_id = "g2";
         q.generation_order = 9;
         q.priority = 0.25;
       }},
      {"another request", [](ListenRequest& q) { q = request("B"), q.answer = "Other \"one\" more"; }},
      {"a large version", [](ListenRequest& q) { q.version = 18'446'744'073'709'551'615u; }},
      {"emptied", [](ListenRequest& q) { q.answer.clear(); }},
  };
  // Both writers live across all steps, because what they keep from one call to the next is under
  // test. Created inside the loop, they would be compared only on their first writes.
  StreamedRequestRecord record;
  GrowingJsonString accumulated;
  auto q = request("A");
  q.status = RequestStatus::generating;
  q.generation_id = "g1";
  for (const auto& step : steps) {
    step.change(q);
    // The kept text must shrink as well as grow: resize(6) cuts the answer to Rust, a space and a
    // quote, which JSON writes as seven bytes because the quote is escaped. The next step replaces
    // the answer altogether.
    EXPECT_EQ(record.write(q), json::write(request_to_json(q))) << step.what;
    json::Record chunk;
    chunk["accumulated"] = q.answer;
    chunk["question"] = q.question;
    EXPECT_EQ(answer_chunk_record(accumulated, q.answer, q.question), json::write(chunk)) << step.what;
    // The streamed text stands for the event's record: it is what the record's table writes.
    EXPECT_EQ(answer_chunk_record(accumulated, q.answer, q.question),
              json::write(record_to_json(AnswerChunk{q.answer, q.question})))
        << step.what;
  }
}

TEST(ListenRequests, RawAnswerUnitsFollowTheRawAnswer) {
  auto t = two_requests();
  start_generation(t, "A", "g1");
  // The count is in UTF-16 units: a and 😀 make 1 + 2 = 3. Counting each fragment by itself would
  // not do, since \xc3 and the first \xa9 form one character once joined, while the second \xa9
  // and \xff have no partner. Comparing after each fragment catches a count that is right only at
  // the end.
  for (std::string_view fragment : {"a😀", "caf\xc3", "\xa9", "\xa9", "\xff", "é"}) {
    const auto* q = append_answer_delta(t, fragment);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->raw_answer_units, text::utf16_length(q->raw_answer)) << fragment;
  }
  finish_generation(t, true);
  // Finishing clears the raw answer, so its count must return to zero with it.
  EXPECT_EQ(at(t, 0).raw_answer_units, 0u);
}

TEST(ListenRequests, InvalidUtf8NeverThrows) {
  auto t = two_requests();
  start_generation(t, "A", "g1");
  ASSERT_TRUE(append_answer_delta(t, "caf\xc3"));
  // The \xc3 left open by the first fragment is followed by \xff, not by its second half, and the
  // cue holds a bad byte too, so malformed input arrives by way of both the answer and the cues.
  ASSERT_TRUE(append_answer_delta(t, "\xff\n<vrix_cues>[\"caf\xff\"]</vrix_cues>"));
  auto done = finish_generation(t, true);
  ASSERT_TRUE(done);
  EXPECT_NO_THROW(json::write(request_to_json(*done)));
}

}  // namespace
}  // namespace vrix::realtime
