/*
 * Feeds server event texts to apply_server_event, steps the question scheduler by hand, and checks
 * the events sent to the pages, the frames put on the writer channel, the session record, the
 * usage calls and the log. Most answer tests follow one path: a request is selected and promoted,
 * which sends a response.create with a generation id; a response.created event returns that id in
 * its metadata and binds the response; deltas and response.done then act on the bound request. The
 * record's writer must belong to the same channel as the context's sender, or events are dropped
 * as coming from an old connection. Time moves only when a test advances the manual clock.
 */
#include "realtime/server_events.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "captured_log.hpp"
#include "realtime/answer_cues.hpp"
#include "realtime/follow_up_suggestions.hpp"
#include "realtime/promotion_scheduler.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;

// A current session over a writer channel the test reads, a manual clock, a recording sink and a
// usage recorder that keeps its calls.
struct Session : ::testing::Test {
  // Members are initialised in the order they are declared: state takes the clock, and ctx further
  // down takes state, bus and the sender. Moving ctx above them would hand it objects that do not
  // exist yet.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  RealtimeState state{clock};
  shell::EventBus bus;
  std::shared_ptr<shell::RecordingEventSink> sink = std::make_shared<shell::RecordingEventSink>();
  std::shared_ptr<test::CapturedLog> logs = std::make_shared<test::CapturedLog>();
  std::pair<WsSender, WsReceiver> channel = ws_channel();
  std::vector<std::pair<std::string, std::uint64_t>> usage;
  // What the recorder answers. A test replaces it to make recording fail, and the change takes
  // effect at the next call because the lambda in ctx reads this member each time it runs.
  std::function<Result<void>()> usage_result = [] { return Result<void>{}; };
  // The recorder notes the call before it returns its result, so a failed recording also appears
  // in usage. Tests that count calls must include those.
  ServerEventContext ctx{state, bus, channel.first, "Be brief.",
                         [this](std::string_view reservation, std::uint64_t total) {
                           usage.emplace_back(std::string(reservation), total);
                           return usage_result();
                         }};

  Session() {
    bus.add_sink(sink);
    // The log sink is global to the process, so the destructor has to take it out again; otherwise
    // later tests would write to this fixture's log.
    log::set_sink(logs);
    auto& r = rec();
    r.active = true;
    // This is the sender that ctx holds as well, which makes the context's connection the current
    // one. StaleConnectionFramesAreDropped breaks this match on purpose.
    r.writer = channel.first;
    r.instructions = "Be brief.";
    r.usage_reservation = "res-1";
    // Both requests start unselected, so a promotion sends nothing until a test selects one of
    // them.
    r.requests.requests = {ListenRequest{.id = "A", .task_id = "A", .question = "What is a mutex?"},
                           ListenRequest{.id = "B", .task_id = "B", .question = "And a semaphore?"}};
  }
  ~Session() override { log::set_sink(nullptr); }

  RealtimeRecord& rec() { return **state.lock(); }  // single-threaded tests: the lock is released at once
  void send(const json::Value& event) { apply_server_event(ctx, json::write(event)); }
  void send_text(std::string_view text) { apply_server_event(ctx, text); }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : sink->events()) out.push_back(e.name);
    return out;
  }
  // Drains the channel: a frame is returned once, and a later call gives what was sent since. A
  // close message shows up as "<close>" so that it can be compared like a text frame.
  std::vector<std::string> frames() {
    std::vector<std::string> out;
    while (auto m = channel.second.try_recv()) out.push_back(m->is_close() ? std::string("<close>") : m->text);
    return out;
  }
  // The reference points into the record's list, so read it before anything changes that list. An
  // unknown id throws, which fails the test instead of returning a reference to nothing.
  const ListenRequest& request(std::string_view id) {
    for (const auto& q : rec().requests.requests)
      if (q.id == id) return q;
    throw std::runtime_error("no request");
  }

  // Selects the request, runs a step and returns the generation id of the response.create it sent.
  std::string promote(std::string_view id) {
    // The channel must be empty beforehand, because exactly one frame is expected. The event_id of
    // that frame is the generation id, which the server later quotes in a response's metadata or
    // in an error.
    auto& r = rec();
    EXPECT_TRUE(select_listen_request(r.requests, id));
    promote_queued_questions(r, bus, *clock);
    auto sent = frames();
    EXPECT_EQ(sent.size(), 1u);
    auto event = json::parse(sent.at(0))->value;
    return event.at("event_id").get<std::string>();
  }
  // Promotes A and binds the response "resp-1" to it.
  void bind(std::string_view response_id = "resp-1") {
    // The generation id in the metadata is what ties the server's response id to request A; deltas
    // and response.done are matched by that response id from then on. The sink is cleared last, so
    // a test sees the events that follow the binding.
    auto gen = promote("A");
    send({{"type", "response.created"}, {"response", {{"id", response_id}, {"metadata", {{"generation_id", gen}}}}}});
    ASSERT_EQ(rec().requests.bound_response_id, std::string(response_id));
    sink->clear();
  }
  void delta(std::string_view text, std::string_view response_id = "resp-1") {
    send({{"type", "response.output_text.delta"}, {"delta", text}, {"response_id", response_id}});
  }
  // A null usage leaves the member out of the event altogether, which differs from an empty usage
  // object. The id can be any response, bound or not.
  void done(std::string_view status, json::Value usage_value = json::Value(), std::string_view id = "resp-1") {
    json::Value response = {{"id", id}, {"status", status}};
    if (!usage_value.is_null()) response["usage"] = usage_value;
    send({{"type", "response.done"}, {"response", response}});
  }
};

TEST_F(Session, BoundAnswerStreamsAndEnds) {
  bind();
  // The clock has stood still since the promotion, so the first fragment arrives 850 ms after the
  // request was sent. That is the firstTokenMs checked below.
  clock->advance(850ms);
  delta("A mutex ");
  delta("guards one resource.");
  // The first fragment accounts for five events, since it also opens the answer and reports the
  // time to the first token. The second gives three: the delta, the updated request and the chunk.
  EXPECT_EQ(names(), (std::vector<std::string>{"realtime:response-delta", "realtime:request-updated",
                                               "realtime:answer-start", "realtime:debug-metrics",
                                               "realtime:answer-chunk", "realtime:response-delta",
                                               "realtime:request-updated", "realtime:answer-chunk"}));
  auto chunks = sink->named("realtime:answer-chunk");
  ASSERT_EQ(chunks.size(), 2u);
  // A chunk carries the answer so far as well as the new piece, so the second one already holds
  // both fragments joined.
  EXPECT_EQ(json::parse(chunks[1].payload.text)->value.at("accumulated"), "A mutex guards one resource.");
  auto metrics = json::parse(sink->named("realtime:debug-metrics").at(0).payload.text)->value;
  EXPECT_EQ(metrics.at("firstTokenMs"), 850);
  EXPECT_EQ(sink->named("realtime:answer-start").at(0).payload.text, R"({"question":"What is a mutex?"})");

  sink->clear();
  done("completed", {{"total_tokens", 42}});
  auto n = names();
  // Compares positions rather than the full list: what matters is that the pages learn of the
  // finished response first, then the request's new status, then the end of the answer.
  auto pos = [&](std::string_view name) { return std::find(n.begin(), n.end(), name) - n.begin(); };
  EXPECT_LT(pos("realtime:response-done"), pos("realtime:request-updated"));
  EXPECT_LT(pos("realtime:request-updated"), pos("realtime:answer-end"));
  EXPECT_LT(pos("realtime:answer-end"), pos("realtime:debug-metrics"));
  EXPECT_TRUE(sink->named("realtime:answer-interrupted").empty());
  auto end = json::parse(sink->named("realtime:answer-end").at(0).payload.text)->value;
  EXPECT_EQ(end.at("answer"), "A mutex guards one resource.");
  EXPECT_EQ(request("A").status, RequestStatus::answered);
  EXPECT_FALSE(rec().answer_streaming);
  EXPECT_FALSE(rec().response_requested);
  // The recorder receives the session's running total, not the size of one response. Here the
  // total started from zero, so the two are equal.
  EXPECT_EQ(usage, (std::vector<std::pair<std::string, std::uint64_t>>{{"res-1", 42}}));
}

TEST_F(Session, CancelledAfterStreamingInterrupts) {
  bind();
  delta("Part");
  sink->clear();
  // The answer has already shown "Part", so the pages must be told that it was cut off. It gets an
  // interrupted event in place of an end, and the request becomes incomplete rather than answered.
  done("cancelled");
  auto n = names();
  EXPECT_EQ(n.front(), "realtime:response-done");
  EXPECT_TRUE(sink->named("realtime:answer-end").empty());
  EXPECT_EQ(sink->named("realtime:answer-interrupted").size(), 1u);
  EXPECT_EQ(n.back(), "realtime:debug-metrics");
  EXPECT_EQ(request("A").status, RequestStatus::incomplete);
}

TEST_F(Session, CompletedResponseSendsTheQueuedRequestAtOnce) {
  bind();
  delta("Done.");
  // B is selected while A is still being answered, so it has to wait. The response.done below
  // frees the place and sends B within the same call, without a separate scheduler step.
  ASSERT_TRUE(select_listen_request(rec().requests, "B"));
  done("completed");
  auto sent = frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("And a semaphore?"), std::string::npos);
  EXPECT_EQ(request("B").status, RequestStatus::generating);
}

TEST_F(Session, ForeignDeltasAndMistypedMembersChangeNothing) {
  bind();
  // A copy of the requests, so that the comparison at the end can detect a change in any compared
  // member.
  const auto before = rec().requests;
  const auto lines_before = logs->lines().size();
  // The three deltas fail in turn on a response id that is not the bound one, a number as the
  // text, and a number as the response id. None may reach the answer.
  delta("x", "resp-other");
  send({{"type", "response.output_text.delta"}, {"delta", 5}, {"response_id", "resp-1"}});
  send({{"type", "response.text.delta"}, {"delta", "x"}, {"response_id", 1}});
  // These are text that is not JSON, an array, an object without a type, a type that is a number,
  // a type with the wrong capital letter, and a type the client has no use for. They are ignored
  // without a log line, so unknown events do not fill the log.
  for (auto text : {"not json", "[1,2]", "{}", R"({"type":7})", R"({"type":"Response.done"})", R"({"type":"rate_limits.updated"})"})
    send_text(text);
  EXPECT_TRUE(sink->events().empty());
  EXPECT_EQ(rec().requests, before);
  EXPECT_EQ(logs->lines().size(), lines_before);
}

TEST_F(Session, StaleConnectionFramesAreDropped) {
  bind();
  const auto lines_before = logs->lines().size();
  auto [other, other_rx] = ws_channel();
  // The record now points to a new channel while ctx still holds the old sender, as when a late
  // frame arrives from a connection that has been replaced.
  rec().writer = other;
  delta("late");
  // On the current connection this error would stop the session, as BillingErrorsStopTheSession
  // shows. From an old one it must neither close the channel nor reach the pages or the log.
  send({{"type", "error"}, {"error", {{"type", "insufficient_quota"}}}});
  send({{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "hi"}, {"item_id", "i1"}, {"content_index", 0}});
  EXPECT_TRUE(sink->events().empty());
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(logs->lines().size(), lines_before);
}

TEST_F(Session, ErrorNamingTheRequestFailsIt) {
  auto gen = promote("A");
  sink->clear();
  // The error quotes the generation id of the request, which is how it is matched before any
  // response is bound. It has no message, so the pages and the log get the default text.
  send({{"type", "error"}, {"error", {{"event_id", gen}}}});
  auto n = names();
  ASSERT_GE(n.size(), 2u);
  EXPECT_EQ(n[n.size() - 2], "realtime:request-updated");
  EXPECT_EQ(n.back(), "realtime:answer-error");
  EXPECT_EQ(sink->named("realtime:answer-error").at(0).payload.text, "\"Realtime API error\"");
  EXPECT_EQ(request("A").status, RequestStatus::incomplete);
  EXPECT_FALSE(rec().response_requested);
  EXPECT_EQ(logs->count("ERROR", "[realtime] erreur API: Realtime API error"), 1u);

  sink->clear();
  // The event_id belongs to no request of ours, so the error is logged with its message and the
  // pages hear nothing.
  send({{"type", "error"}, {"error", {{"message", "bad"}, {"event_id", "other"}}}});
  EXPECT_TRUE(sink->events().empty());
  EXPECT_EQ(logs->count("ERROR", "[realtime] erreur API: bad"), 1u);
}

TEST_F(Session, BillingErrorsStopTheSession) {
  struct Row {
    const char* name;
    json::Value event;
    bool answer_error;
  };
  // The billing reason may stand in the error's type or in its code, and the first row shows that
  // another code does not hide the type. A failed transcription is checked for the same reasons.
  const std::vector<Row> rows = {
      {"error type with another code",
       {{"type", "error"}, {"error", {{"type", "insufficient_quota"}, {"code", "rate_limit"}}}}, false},
      {"error code", {{"type", "error"}, {"error", {{"code", "billing_not_active"}}}}, false},
      {"failed transcription",
       {{"type", "conversation.item.input_audio_transcription.failed"}, {"item_id", "i1"}, {"content_index", 0},
        {"error", {{"code", "billing_hard_limit_reached"}}}},
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sink->clear();
    // Empties the channel so that the close expected below comes from this row and not from the
    // one before.
    frames();
    send(row.event);
    EXPECT_EQ(sink->named("realtime:service-unavailable").size(), 1u);
    EXPECT_EQ(frames(), std::vector<std::string>{"<close>"});
    EXPECT_TRUE(sink->named("realtime:answer-error").empty());
  }
  EXPECT_EQ(logs->count("ERROR", "[realtime] service indisponible (quota/facturation OpenAI) — session arrêtée"), 3u);

  sink->clear();
  // Without a billing reason a failed transcription leaves the session running: the pages get a
  // final transcript event and then an error.
  send({{"type", "conversation.item.input_audio_transcription.failed"}, {"item_id", "i2"}, {"content_index", 0}});
  EXPECT_EQ(names(), (std::vector<std::string>{"realtime:transcript-final", "realtime:answer-error"}));
  EXPECT_EQ(sink->named("realtime:answer-error").at(0).payload.text, "\"Realtime transcription failed\"");
}

TEST_F(Session, UsageCountsOnlyUsableTotals) {
  const std::string warning =
      "[realtime][usage] Pas de total_tokens exploitable dans ce response.done — usage non compté pour cet échange";
  // The first three are a fraction, a negative number and 5.0, which is refused although its value
  // is whole, because it is written as a float. The last is a digit in a string.
  for (auto bad : {json::Value(12.5), json::Value(-3), json::parse("5.0")->value, json::Value("7")}) {
    done("completed", {{"total_tokens", bad}}, "resp-x");
  }
  // An empty usage object is the fifth unusable case, hence the five warnings counted below.
  done("completed", json::Value::object(), "resp-x");
  EXPECT_EQ(logs->count("WARN", warning), 5u);
  EXPECT_TRUE(usage.empty());
  EXPECT_EQ(rec().session_tokens_used, 0u);

  // A response that is not the bound one still counts.
  done("completed", {{"total_tokens", 10}}, "resp-foreign");
  // The total is exactly 10, so the five refused values added nothing to it.
  EXPECT_EQ(usage.back(), (std::pair<std::string, std::uint64_t>{"res-1", 10}));
}

TEST_F(Session, UsageSumSaturates) {
  const std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The total is held at the largest signed 64-bit value. It first reaches max - 2; adding the
  // largest unsigned value with plain unsigned arithmetic would wrap round to max - 3, a total
  // lower than before. The test expects max instead.
  done("completed", {{"total_tokens", max - 2}}, "r");
  done("completed", {{"total_tokens", std::numeric_limits<std::uint64_t>::max()}}, "r");
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[1].second, max);
  EXPECT_EQ(rec().session_tokens_used, max);
  EXPECT_TRUE(logs->containing("local_record_failed").empty());
}

TEST_F(Session, FailedUsageRecordIsLoggedAndTheNextRaisesTheTotal) {
  // The 5 tokens stay in the session's total although recording them failed. The next response
  // adds 7 and reports 12, so a later success makes up for the lost report.
  usage_result = [] { return Result<void>(fail("Usage reservation not registered locally")); };
  done("completed", {{"total_tokens", 5}}, "r");
  EXPECT_EQ(logs->count("ERROR", "[realtime][usage] local_record_failed: Usage reservation not registered locally"), 1u);
  usage_result = [] { return Result<void>{}; };
  done("completed", {{"total_tokens", 7}}, "r");
  EXPECT_EQ(usage.back().second, 12u);
  EXPECT_EQ(logs->count("INFO", "[realtime][usage] local_report_saved total=12"), 1u);

  // Without a reservation there is nothing to record against. The recorder is not called, so the
  // count stays at the failed call and the one with 12, and the log gets a line instead.
  rec().usage_reservation.reset();
  done("completed", {{"total_tokens", 1}}, "r");
  EXPECT_EQ(usage.size(), 2u);
  EXPECT_EQ(logs->containing("reservation_id absent").size(), 1u);
}

TEST_F(Session, TranscriptReachesThePages) {
  send({{"type", "input_audio_buffer.speech_started"}, {"item_id", "i1"}});
  send({{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "Hello"}, {"item_id", "i1"}, {"content_index", 0}});
  send({{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "Hello there"}, {"item_id", "i1"}, {"content_index", 0}});
  EXPECT_EQ(names(), (std::vector<std::string>{"realtime:transcript-delta", "realtime:transcript-final",
                                               "realtime:debug-metrics"}));
  // No audio was queued: no speech-to-text time.
  auto metrics = json::parse(sink->named("realtime:debug-metrics").at(0).payload.text)->value;
  EXPECT_TRUE(metrics.at("sttMs").is_null());

  sink->clear();
  // Set by hand as if audio had just been queued. The transcript comes 120 ms later on the manual
  // clock, and that difference is the sttMs value.
  rec().last_audio_at = clock->steady_now();
  clock->advance(120ms);
  send({{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "Next"}, {"item_id", "i2"}, {"content_index", 0}});
  metrics = json::parse(sink->named("realtime:debug-metrics").at(0).payload.text)->value;
  EXPECT_EQ(metrics.at("sttMs"), 120);
  // Both completed transcripts are kept in the session's memory, one item for each.
  EXPECT_EQ(rec().memory.items.size(), 2u);
}

// Whole events as the published API sends them, every member included (event ids, item ids, output
// and content indexes, usage details, the response object's other members), one of each type the
// client handles and a few of those it has no use for, through a whole answer.
TEST_F(Session, PublishedShapeEventsOfEveryHandledTypeAreRead) {
  const json::Value session_object = json::Value::parse(R"({
    "type": "realtime", "object": "realtime.session", "id": "sess_C9G5", "model": "gpt-realtime",
    "output_modalities": ["text"], "instructions": "Be brief.", "tools": [], "tool_choice": "auto",
    "max_output_tokens": "inf", "tracing": null, "prompt": null, "expires_at": 1756324625, "include": null,
    "audio": {"input": {"format": {"type": "audio/pcm", "rate": 24000}, "noise_reduction": null,
                        "transcription": {"model": "gpt-4o-mini-transcribe", "language": "en"},
                        "turn_detection": {"type": "server_vad", "threshold": 0.5, "prefix_padding_ms": 300,
                                           "silence_duration_ms": 200, "idle_timeout_ms": null,
                                           "create_response": false, "interrupt_response": false}},
              "output": {"format": {"type": "audio/pcm", "rate": 24000}, "voice": "marin", "speed": 1}}})");
  // The server's description of the session does not count as our configuration: the client
  // answers session.created by sending its own session.update.
  send({{"event_id", "event_1"}, {"type", "session.created"}, {"session", session_object}});
  auto sent = frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0])->value.at("type"), "session.update");
  send({{"event_id", "event_2"}, {"type", "session.updated"}, {"session", session_object}});
  // This line is logged on session.updated, and its model name and server_vad flag agree with the
  // audio input settings in the session object.
  EXPECT_EQ(logs->count("INFO", "[realtime][transcription] configured model=gpt-4o-mini-transcribe server_vad=true"), 1u);

  // The question.
  sink->clear();
  send(json::Value::parse(R"({"event_id": "event_3", "type": "input_audio_buffer.speech_started",
                              "audio_start_ms": 1000, "item_id": "item_q"})"));
  send(json::Value::parse(R"({"event_id": "event_4", "type": "conversation.item.input_audio_transcription.delta",
                              "item_id": "item_q", "content_index": 0, "delta": "What is ", "logprobs": null})"));
  send(json::Value::parse(R"({"event_id": "event_5", "type": "input_audio_buffer.speech_stopped",
                              "audio_end_ms": 2000, "item_id": "item_q"})"));
  send(json::Value::parse(R"({"event_id": "event_6", "type": "input_audio_buffer.committed",
                              "previous_item_id": null, "item_id": "item_q"})"));
  send(json::Value::parse(R"({"event_id": "event_7", "type": "conversation.item.input_audio_transcription.completed",
                              "item_id": "item_q", "content_index": 0, "transcript": "What is a mutex?", "logprobs": null,
                              "usage": {"type": "tokens", "total_tokens": 22, "input_tokens": 13,
                                        "input_token_details": {"text_tokens": 0, "audio_tokens": 13}, "output_tokens": 9}})"));
  EXPECT_EQ(sink->named("realtime:transcript-delta").size(), 1u);
  ASSERT_EQ(sink->named("realtime:transcript-final").size(), 1u);
  EXPECT_NE(sink->named("realtime:transcript-final")[0].payload.text.find("What is a mutex?"), std::string::npos);

  // The answer: created (bound by its metadata), streamed, done with its usage.
  const auto gen = promote("A");
  sink->clear();
  const std::string response_head =
      R"("object": "realtime.response", "id": "resp_C9G8", "status_details": null, "conversation_id": null,
         "output_modalities": ["text"], "max_output_tokens": "inf",
         "audio": {"output": {"format": {"type": "audio/pcm", "rate": 24000}, "voice": "marin"}},
         "metadata": {"generation_id": ")" + gen + R"("})";
  send(json::Value::parse(R"({"event_id": "event_8", "type": "response.created", "response": {)" + response_head +
                          R"(, "status": "in_progress", "output": [], "usage": null}})"));
  EXPECT_EQ(rec().requests.bound_response_id, "resp_C9G8");
  send(json::Value::parse(R"({"event_id": "event_9", "type": "response.output_item.added", "response_id": "resp_C9G8",
                              "output_index": 0, "item": {"id": "item_a", "type": "message", "object": "realtime.item",
                              "status": "in_progress", "role": "assistant", "content": []}})"));
  for (const char* piece : {"A mutex ", "guards one resource."})
    send({{"event_id", "event_10"}, {"type", "response.output_text.delta"}, {"response_id", "resp_C9G8"},
          {"item_id", "item_a"}, {"output_index", 0}, {"content_index", 0}, {"delta", piece}});
  // Repeats the whole text that the deltas have already delivered. Appending it would double the
  // answer, which the check on answer-end would show.
  send(json::Value::parse(R"({"event_id": "event_11", "type": "response.output_text.done", "response_id": "resp_C9G8",
                              "item_id": "item_a", "output_index": 0, "content_index": 0,
                              "text": "A mutex guards one resource."})"));
  send(json::Value::parse(R"({"event_id": "event_12", "type": "response.done", "response": {)" + response_head + R"(,
      "status": "completed",
      "output": [{"id": "item_a", "type": "message", "object": "realtime.item", "status": "completed", "role": "assistant",
                  "content": [{"type": "output_text", "text": "A mutex guards one resource."}]}],
      "usage": {"total_tokens": 412, "input_tokens": 301, "output_tokens": 111,
                "input_token_details": {"text_tokens": 301, "audio_tokens": 0, "image_tokens": 0, "cached_tokens": 0,
                                        "cached_tokens_details": {"text_tokens": 0, "audio_tokens": 0, "image_tokens": 0}},
                "output_token_details": {"text_tokens": 111, "audio_tokens": 0}}}})"));
  send(json::Value::parse(R"({"event_id": "event_13", "type": "rate_limits.updated",
                              "rate_limits": [{"name": "tokens", "limit": 40000, "remaining": 39588, "reset_seconds": 0.6}]})"));
  ASSERT_EQ(sink->named("realtime:answer-end").size(), 1u);
  EXPECT_EQ(json::parse(sink->named("realtime:answer-end")[0].payload.text)->value.at("answer"), "A mutex guards one resource.");
  EXPECT_EQ(request("A").status, RequestStatus::answered);
  // Only the response's 412 tokens are recorded. The 22 tokens in the transcription event's own
  // usage are left out, as the single entry shows.
  EXPECT_EQ(usage, (std::vector<std::pair<std::string, std::uint64_t>>{{"res-1", 412}}));

  // A request the service refuses, and a transcription that failed.
  const auto gen_b = promote("B");
  sink->clear();
  // Two ids are present: the outer event_id names this event, and the one inside error names the
  // request that was refused. Matching has to use the inner one, which holds B's generation id.
  send({{"event_id", "event_14"}, {"type", "error"},
        {"error", {{"type", "invalid_request_error"}, {"code", "invalid_value"}, {"message", "Invalid value."},
                   {"param", "response.max_output_tokens"}, {"event_id", gen_b}}}});
  EXPECT_EQ(sink->named("realtime:answer-error").at(0).payload.text, "\"Invalid value.\"");
  EXPECT_EQ(request("B").status, RequestStatus::incomplete);
  sink->clear();
  // The error has a code, but not one about billing, so the session must go on: the pages get the
  // fixed transcription text and no service-unavailable event.
  send(json::Value::parse(R"({"event_id": "event_15", "type": "conversation.item.input_audio_transcription.failed",
                              "item_id": "item_q2", "content_index": 0,
                              "error": {"type": "transcription_error", "code": "audio_unintelligible",
                                        "message": "The audio could not be transcribed.", "param": null}})"));
  EXPECT_EQ(sink->named("realtime:answer-error").at(0).payload.text, "\"Realtime transcription failed\"");
  EXPECT_TRUE(sink->named("realtime:service-unavailable").empty());
}

TEST_F(Session, SessionCreatedResendsTheConfiguration) {
  // The event has no session member here, and the configuration with the instructions is sent all
  // the same.
  send({{"type", "session.created"}});
  auto sent = frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0])->value.at("type"), "session.update");
  EXPECT_NE(sent[0].find("Be brief."), std::string::npos);
}

TEST_F(Session, OversizedAnswerEndsLikeTheWatchdog) {
  bind();
  // The block leaves room for ten more characters. The next delta fills the bound exactly and is
  // accepted; the single "c" after it would go one over and ends the answer.
  const std::string block(kMaxRealtimeAnswerUnits - 10, 'a');
  delta(block);
  delta(std::string(10, 'b'));  // exactly at the bound: accepted
  EXPECT_TRUE(rec().answer_streaming);
  sink->clear();
  delta("c");
  // The answer is out-of-band: the cancel names it.
  EXPECT_EQ(frames(), std::vector<std::string>{R"({"type":"response.cancel","response_id":"resp-1"})"});
  EXPECT_EQ(request("A").status, RequestStatus::incomplete);
  EXPECT_EQ(sink->named("realtime:answer-interrupted").size(), 1u);
  // The fragment that crosses the bound is dropped and not shown, so the pages keep the text they
  // had at the limit.
  EXPECT_TRUE(sink->named("realtime:answer-chunk").empty());
  EXPECT_FALSE(rec().answer_streaming);
}

TEST_F(Session, StaleStreamedTextNeverHidesTheFirstFragment) {
  bind();
  // Stands for text that an earlier answer left in the record. The new answer's first fragment
  // must reach the pages whole, neither joined to the old text nor held back because of it.
  rec().streamed_answer = "left over";
  delta("Fresh");
  EXPECT_EQ(sink->named("realtime:response-delta").at(0).payload.text, "\"Fresh\"");
}

// --- The scheduler and the answer request.

TEST_F(Session, ResponseCreateGolden) {
  struct Row {
    std::uint32_t budget;
    std::uint64_t tokens;
  };
  // The token limit is the budget plus 150: 160 gives 310, 420 gives 570 and 600 gives 750. A
  // budget of 0 is treated as 420 and also gives 570.
  for (auto row : {Row{0, 570}, Row{160, 310}, Row{420, 570}, Row{600, 750}}) {
    ListenRequest q{.id = "A", .question = "Q?", .transcript_snapshot = "said"};
    auto text = response_create_text(q, "gen-1", "Rules.", row.budget);
    // The instructions come from the same function that the request uses, so this loop checks
    // where they are placed. Their wording is checked on its own after the loop.
    const std::string instructions = answer_instructions("Rules.", false, q);
    json::Value expect = {
        {"event_id", "gen-1"},
        {"type", "response.create"},
        {"response",
         {{"conversation", "none"},
          {"input", json::Value::array({{{"content", json::Value::array({{{"text", "Q?"}, {"type", "input_text"}}})},
                                         {"role", "user"},
                                         {"type", "message"}}})},
          {"instructions", instructions},
          {"max_output_tokens", row.tokens},
          {"metadata", {{"generation_id", "gen-1"}}},
          {"output_modalities", json::Value::array({"text"})}}}};
    // The comparison is on the written text, so a member added to the request or left out of it
    // fails the test, not just a changed value.
    EXPECT_EQ(text, json::write(expect)) << row.budget;
  }
  ListenRequest q{.id = "A", .question = "Q?", .transcript_snapshot = "said"};
  // Without a parent the follow-up note is missing, which leaves the blank line after the rules,
  // and follow_up is null. The JSON follows the lead-in directly and lists its members in
  // alphabetical order.
  EXPECT_EQ(answer_instructions("Rules.", false, q),
            std::string("Rules.\n\n") + std::string(kFollowUpRules) + "\n" + std::string(kCueRules) +
                std::string(kSourceDataLeadIn) +
                R"({"follow_up":null,"meeting_memory":[],"recent_transcript":"said","selected_task":"Q?","task_evidence":[]})");
  // The parent and the source turn the request into a follow-up: the note now stands between the
  // session's rules and the follow-up rules, and follow_up carries the parent's task and answer.
  q.parent_id = "P";
  q.follow_up_source = json::Value{{"parent_answer", "pa"}, {"parent_task", "pt"}};
  const auto follow = answer_instructions("Rules.", true, q);
  EXPECT_TRUE(follow.starts_with("Rules.\n" + std::string(kFollowUpNote) + "\n" + std::string(kFollowUpRules)));
  EXPECT_TRUE(follow.ends_with(R"({"follow_up":{"parent_answer":"pa","parent_task":"pt"},"meeting_memory":[],"recent_transcript":"said","selected_task":"Q?","task_evidence":[]})"));
}

TEST(WordedTexts, LengthsAndFixedEnds) {
  // The lengths pin the wording, so even a small edit to either text fails here and has to be made
  // on purpose. The checks below name the parts that matter most.
  EXPECT_EQ(kFollowUpNote.size(), 225u);
  EXPECT_EQ(kSourceDataLeadIn.size(), 946u);
  EXPECT_TRUE(kSourceDataLeadIn.starts_with("\n\nSolve the selected task, using the following JSON as source data"));
  // The trailing space is part of the text because the JSON is appended straight after it.
  EXPECT_TRUE(kSourceDataLeadIn.ends_with("Source data: "));
  for (auto key : {"selected_task", "parent_task", "parent_answer", "JavaScript"})
    EXPECT_NE(kFollowUpNote.find(key), std::string_view::npos) << key;
}

TEST_F(Session, PromotionBindsTheGenerationAndItsLanguage) {
  // The language is read from the session's context and stored on the request at promotion, so the
  // request keeps the language it was sent with.
  rec().context_json = R"({"language":"fr"})";
  auto gen = promote("A");
  EXPECT_EQ(request("A").generation_id, gen);
  EXPECT_EQ(request("A").translation_language, "fr");
  EXPECT_EQ(rec().promotion_question, "What is a mutex?");
  // Selecting the request sends nothing to the pages; these two events come from the promotion, in
  // this order.
  EXPECT_EQ(names(), (std::vector<std::string>{"realtime:question-promoted", "realtime:requests"}));
  EXPECT_EQ(logs->count("INFO", "[realtime][promotion] response_queued source=scheduler"), 1u);
}

TEST_F(Session, RequestedResponseBlocksForFifteenSeconds) {
  auto& r = rec();
  // Set by hand: a response has been asked for and nothing has come back. Until that is settled or
  // too old, a second request must not be sent.
  r.response_requested = true;
  r.response_requested_at = clock->steady_now();
  ASSERT_TRUE(select_listen_request(r.requests, "A"));
  // At 14.9 seconds the selected request still waits. The further 100 ms reach exactly 15 seconds,
  // which is already enough to release it.
  clock->advance(14'900ms);
  promote_queued_questions(r, bus, *clock);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(request("A").status, RequestStatus::queued);
  clock->advance(100ms);
  promote_queued_questions(r, bus, *clock);
  EXPECT_EQ(frames().size(), 1u);
}

TEST_F(Session, WatchdogCancelsASilentAnswerAfterAMinute) {
  auto gen = promote("A");
  // B waits behind A. At 59.9 seconds it has still not been sent, so the fifteen-second limit of
  // the previous test does not push aside a request that is being generated.
  ASSERT_TRUE(select_listen_request(rec().requests, "B"));
  sink->clear();
  clock->advance(59'900ms);
  promote_queued_questions(rec(), bus, *clock);
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(sink->events().empty());
  // At exactly 60 seconds one step does both things in order: it cancels A, then sends B. Sending
  // B first would ask for a second answer while the first was still open.
  clock->advance(100ms);
  promote_queued_questions(rec(), bus, *clock);
  auto sent = frames();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"type":"response.cancel"})");  // no response was bound to name
  EXPECT_NE(sent[1].find("And a semaphore?"), std::string::npos);
  EXPECT_EQ(request("A").status, RequestStatus::incomplete);
  EXPECT_EQ(sink->named("realtime:answer-interrupted").size(), 1u);
}

TEST_F(Session, FragmentsEveryThirtySecondsAreNeverCut) {
  bind();
  // The answer runs for 300 seconds in all, far beyond the one-minute limit, but the scheduler
  // sees a silence of 30 seconds at each step. The limit therefore counts from the last fragment
  // and not from the start.
  for (int i = 0; i < 10; ++i) {
    clock->advance(30s);
    promote_queued_questions(rec(), bus, *clock);
    delta("more ");
  }
  EXPECT_EQ(request("A").status, RequestStatus::generating);
  EXPECT_TRUE(sink->named("realtime:answer-interrupted").empty());
}

TEST_F(Session, ClosedWriterReleasesTheRequestOnce) {
  // Closing the receiving end makes the next send fail, as when the connection has gone but the
  // record still holds its writer.
  channel.second.close();
  ASSERT_TRUE(select_listen_request(rec().requests, "A"));
  promote_queued_questions(rec(), bus, *clock);
  // The first step reports the failure and clears the selection, so this one finds nothing to
  // send. Were the selection kept, the same error would reach the pages at every step.
  promote_queued_questions(rec(), bus, *clock);
  EXPECT_EQ(sink->named("realtime:answer-error").size(), 1u);
  EXPECT_EQ(sink->named("realtime:answer-error").at(0).payload.text, "\"Realtime connection unavailable\"");
  EXPECT_EQ(request("A").status, RequestStatus::incomplete);
  EXPECT_FALSE(rec().requests.selected_id);
  ASSERT_TRUE(select_listen_request(rec().requests, "A"));
  // Calls the builder directly to see the error itself, which the scheduler turns into the text
  // for the pages checked above.
  auto sent = build_response_create(rec(), *clock, "What is a mutex?");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), kSenderClosed);
}

TEST_F(Session, StepDoesNothingWhileAnEndOfTurnAnswerRuns) {
  // An end-of-turn answer uses the same connection, so the step leaves the selected request alone
  // while this flag is set.
  rec().end_of_turn_running = true;
  ASSERT_TRUE(select_listen_request(rec().requests, "A"));
  promote_queued_questions(rec(), bus, *clock);
  EXPECT_TRUE(frames().empty());
}

}  // namespace
}  // namespace vrix::realtime
