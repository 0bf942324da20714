// End-of-turn answer cycles against the stand-in service on loopback: the speech turn is fed
// through the realtime server events, the session's clock is a manual one, and each step runs the
// whole question-detection exchange. What the window receives, in order, what the request table
// holds afterwards and what reaches the log, for answers, every failure reason, pauses and stops.
#include "realtime/end_of_turn.hpp"

#include <gtest/gtest.h>

#include <future>

#include "base/async/runtime.hpp"
#include "base/text.hpp"
#include "captured_log.hpp"
#include "question_detection_route.hpp"
#include "realtime/answer_presentation.hpp"
#include "realtime/promotion_scheduler.hpp"
#include "realtime/request_commands.hpp"
#include "realtime/server_events.hpp"
#include "server.hpp"
#include "service.hpp"
#include "session_harness.hpp"
#include "shell/event_bus.hpp"
#include "wait.hpp"

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;
using standin::Reply;

constexpr const char* kToken = "session-token-eot";
// Exactly 40 characters long, a number the first test expects in the log line; changing the text
// means changing that line too.
constexpr const char* kTurn = "So, how would you design a rate limiter?";
// U+2026, the question shown while an answer is streaming and its real question is not yet known.
const std::string kEllipsis = "\xE2\x80\xA6";

// Dereferences the parse result unchecked, so it is only for events whose payload is valid JSON.
json::Value payload(const shell::Event& e) { return json::parse(e.payload.text)->value; }

// Holds one session as the cycle sees it: the record behind its lock, the window's events in a
// recording sink, the log in memory and the service on loopback. A test queues a reply, speaks a
// turn, runs a step and then compares events, table and log.
struct EndOfTurn : ::testing::Test {
  standin::Server http;
  std::shared_ptr<standin::AccountModel> model = std::make_shared<standin::AccountModel>();
  // Shared with the state, so a test decides when the silence has lasted long enough instead of
  // waiting for it.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RealtimeState> state = std::make_shared<RealtimeState>(clock);
  shell::EventBus bus;
  std::shared_ptr<shell::RecordingEventSink> sink = std::make_shared<shell::RecordingEventSink>();
  std::shared_ptr<test::CapturedLog> logs = std::make_shared<test::CapturedLog>();
  // The sender goes to both contexts and the record; the receiver stays with the test, which can
  // see whether anything was sent to the realtime service.
  std::pair<WsSender, WsReceiver> channel = ws_channel();
  async::Runtime runtime{2, 1};
  std::shared_ptr<vrix::http::Engine> engine = std::make_shared<vrix::http::Engine>();
  // Built from the members above, so it has to stay below them. The service address and the HTTP
  // engine are filled in by the constructor.
  EndOfTurnContext ctx{state, bus, channel.first, EndOfTurnLimits{.period = 10ms, .silence = 700ms, .exchange = 10s}};
  ServerEventContext server_events{*state, bus, channel.first, "", [](std::string_view, std::uint64_t) { return Result<void>{}; }};

  EndOfTurn() {
    standin::install_service_routes(http, model);
    model->add_token(kToken);
    ctx.service_url = http.base_url();
    ctx.http = engine;
    bus.add_sink(sink);
    // The log sink is global, so the destructor has to take it back; otherwise later tests would
    // go on writing to this fixture's log.
    log::set_sink(logs);
    auto lock = state->lock();
    auto& r = **lock;
    // Makes the record look like a running session. The writer marks which session it is: later
    // tests replace or clear it to end the one a cycle began in.
    r.active = true;
    r.writer = channel.first;
    r.session_token = kToken;
    r.context_json = "null";
  }
  ~EndOfTurn() override {
    log::set_sink(nullptr);
  }

  // Passes the event as JSON text, so a spoken turn takes the same path as one from the realtime
  // service.
  void feed(const json::Value& event) { apply_server_event(server_events, json::write(event)); }
  // The other party says `text` as one audio item and falls silent for the whole silence; the
  // window's events so far are forgotten.
  void speak(const std::string& text, const std::string& item = "item_1") {
    // The three events share one item id, which ties the transcript to its speech. Tests that
    // speak several new turns give each its own id.
    feed({{"type", "input_audio_buffer.speech_started"}, {"item_id", item}});
    feed({{"type", "input_audio_buffer.speech_stopped"}, {"item_id", item}});
    feed({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", item}, {"content_index", 0}, {"transcript", text}});
    // Advancing by exactly the limit is enough to finish the turn, so a step() right after it runs
    // the exchange.
    clock->advance(ctx.limits.silence);
    sink->clear();
  }
  void reply(Reply r) { http.queue("POST", std::string(standin::kQuestionDetectionPath), std::move(r)); }
  // Returns only when the whole cycle is over, so the queued reply has to be there before.
  void step() { runtime.block_on(end_of_turn_step(ctx)); }
  // For tests that must act while the exchange is still open. The returned future also carries any
  // exception out of the cycle.
  std::future<void> step_in_background() {
    return asio::co_spawn(runtime.io(), end_of_turn_step(ctx), asio::use_future);
  }

  template <class F>
  auto with_record(F f) {
    // f runs with the lock held, so it should work on the record it is given and not call helpers
    // such as requests() that take the lock again.
    auto lock = state->lock();
    return f(**lock);
  }
  // Returns a copy, which can be examined after the lock is released.
  std::vector<ListenRequest> requests() {
    return with_record([](RealtimeRecord& r) { return r.requests.requests; });
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : sink->events()) out.push_back(e.name);
    return out;
  }
  std::size_t detection_requests() { return http.requests_to(standin::kQuestionDetectionPath).size(); }
  std::vector<std::string> end_of_turn_lines() { return logs->messages(kEndOfTurnLogTarget); }
  // Waits for an event (a bounded wait on something that happens, not a timed assertion).
  bool wait_for_event(std::string_view name) {
    // Ten seconds is only the point of giving up; the wait ends as soon as the event is there.
    return test::wait_until([&] { return !sink->named(name).empty(); }, 10s, 1ms);
  }
};

// Builds the fragments followed by the completed event with the full answer. The fragments have to
// add up to that answer, apart from a final line feed, or the cycle fails with invalid_stream.
std::string answer_stream(const std::vector<std::string>& deltas, const std::optional<std::string>& question,
                          const std::optional<std::string>& answer, const std::vector<std::string>& cues = {}) {
  std::string body;
  for (const auto& d : deltas) body += standin::answer_delta_event(d);
  return body + standin::completed_event(standin::response_object(standin::answer_content(question, answer, cues)));
}

// The same response object as a plain JSON body, for replies that come without a stream.
Reply json_answer(const std::optional<std::string>& question, const std::optional<std::string>& answer,
                  const std::vector<std::string>& cues = {}) {
  return Reply::json(200, standin::response_object(standin::answer_content(question, answer, cues)));
}

std::string data_event(const std::string& json_text) { return "data: " + json_text + "\n\n"; }

Reply stream(std::string body) { return standin::event_stream_reply(body); }
// The version is inserted as raw JSON, which lets a test send 6.0 or the string "6" in place of
// the number 6.
Reply completed_with(std::string_view content, std::string_view version = "6") {
  return stream(standin::completed_event(standin::response_object(content, version)));
}

TEST_F(EndOfTurn, StreamsTheAnswerThenSettlesTheRequestWithTheAnswersCues) {
  // The visible sentence is followed by a block of follow-ups, which must turn into suggestions
  // and never show in the answer.
  const std::string answer = "Use a token bucket per client.\n<vrix_followups>[{\"label\": \"Distributed\", "
                             "\"instruction\": \"Make it work across servers.\"}]</vrix_followups>";
  // The second fragment ends in the middle of the opening tag. The window must not see that piece,
  // although only the next fragment shows that it is a tag.
  const std::vector<std::string> deltas = {"Use a token ", "bucket per client.\n<vrix_follow",
                                           answer.substr(std::string("Use a token bucket per client.\n<vrix_follow").size()), "\n"};
  // The second cue does not occur in the answer, so only "token bucket" and "per client" are kept.
  reply(standin::event_stream_reply(answer_stream(deltas, "How would you design a rate limiter?", answer,
                                                  {"token bucket", "not in the answer", "per client"})));
  speak(kTurn);
  step();

  // One start, a chunk and an update for each of the four fragments, then five closing events: 14
  // in all. The indexes 9 to 13 used below are those closing events.
  EXPECT_EQ(names(), (std::vector<std::string>{
                         "realtime:answer-start", "realtime:answer-chunk", "realtime:request-updated", "realtime:answer-chunk",
                         "realtime:request-updated", "realtime:answer-chunk", "realtime:request-updated", "realtime:answer-chunk",
                         "realtime:request-updated", "realtime:question-promoted", "realtime:answer-chunk",
                         "realtime:request-updated", "realtime:requests", "realtime:answer-end"}));
  const auto events = sink->events();
  EXPECT_EQ(events[0].payload.text, R"({"question":")" + kEllipsis + R"("})");
  // While streaming the window sees the visible answer only, under the placeholder question.
  const std::vector<std::string> shown = {"Use a token ", "Use a token bucket per client.", "Use a token bucket per client.",
                                          "Use a token bucket per client."};
  // Fragment i has its chunk at 1 + 2i and its update at 2 + 2i, so the last one, i = 3, is at 7
  // and 8.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    auto chunk = payload(events[1 + 2 * i]);
    EXPECT_EQ(chunk["accumulated"], shown[i]) << i;
    EXPECT_EQ(chunk["question"], kEllipsis);
    EXPECT_EQ(payload(events[2 + 2 * i])["status"], "generating");
  }
  const std::string question = "How would you design a rate limiter?";
  // Compared as raw text, because parsing would not tell 1.0 from 1.
  EXPECT_EQ(events[9].payload.text, R"({"question":")" + question + R"(","priority":1.0})");
  // The visible answer is sent once more, now under its real question in place of the placeholder.
  EXPECT_EQ(payload(events[10]), (json::Value{{"accumulated", "Use a token bucket per client."}, {"question", question}}));
  auto updated = payload(events[11]);
  EXPECT_EQ(updated["status"], "answered");
  EXPECT_EQ(updated["question"], question);
  EXPECT_EQ(updated["answer"], "Use a token bucket per client.");
  EXPECT_EQ(updated["cues"], (json::Value{"token bucket", "per client"}));
  EXPECT_EQ(updated["suggestions"], (json::Value{{{"label", "Distributed"}, {"instruction", "Make it work across servers."}}}));
  EXPECT_TRUE(updated["translationLanguage"].is_null());
  EXPECT_EQ(payload(events[13]), (json::Value{{"answer", "Use a token bucket per client."}, {"question", question}}));

  auto all = requests();
  ASSERT_EQ(all.size(), 1u);
  // The snapshot keeps the whole turn as spoken, although the question comes from the answer.
  EXPECT_EQ(all[0].transcript_snapshot, kTurn);
  // The event carries the entire table. The expected value is written and parsed as well, so both
  // sides have the same number types.
  EXPECT_EQ(payload(events[12]), json::parse(json::write(requests_to_json(all)))->value);
  with_record([&](RealtimeRecord& r) {
    // Both marks have to be cleared at the end, since either one left behind would hold back the
    // next turn.
    EXPECT_FALSE(r.end_of_turn_running);
    EXPECT_FALSE(r.requests.in_flight_id);
    EXPECT_EQ(r.promotion_question, question);
  });
  EXPECT_EQ(end_of_turn_lines().front(), "[realtime][end-of-turn] started version=6 transcript_chars=40");
  // The elapsed time varies, so only the text before it is compared.
  EXPECT_TRUE(end_of_turn_lines().back().starts_with("[realtime][end-of-turn] answered elapsed_ms="));
}

TEST_F(EndOfTurn, SendsTheRequestWithItsHeadersInOrderAndTheExactBody) {
  // An answer of null is enough here, because only the outgoing request is examined.
  reply(json_answer(std::nullopt, std::nullopt));
  // Language and documents are set so that the prompt has something from the context to carry.
  with_record([](RealtimeRecord& r) {
    r.context_json = R"({"language":"fr"})";
    r.context_documents = "CV: ten years of Go.";
  });
  speak(kTurn);
  step();
  auto sent = http.requests_to(standin::kQuestionDetectionPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  // Host and Content-Length are left out of the comparison; the order of the other headers must
  // match exactly.
  std::vector<std::string> names;
  for (const auto& n : sent[0].header_names())
    if (n != "host" && n != "content-length") names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"authorization", "x-app-client", "x-vrix-selection-version", "x-vrix-answer-cues",
                                             "accept", "content-type"}));
  EXPECT_EQ(sent[0].header("authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(sent[0].header("x-app-client"), account::app_client_value());
  EXPECT_EQ(sent[0].header("x-vrix-selection-version"), "6");
  EXPECT_EQ(sent[0].header("x-vrix-answer-cues"), "1");
  EXPECT_EQ(sent[0].header("accept"), "text/event-stream");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  // The prompt is a JSON value written to text, and that text becomes a string inside the body, so
  // it is escaped twice on the way.
  const auto prompt = build_turn_source(kTurn, build_answer_presentation(R"({"language":"fr"})", "CV: ten years of Go."));
  json::Value body = {{"model", "gpt-4o-mini"}, {"systemPrompt", "Answer the completed speech turn."}, {"userPrompt", json::write(prompt)}};
  EXPECT_EQ(sent[0].body, json::write(body));
  // Pins the leading keys literally, since the comparison above takes its key order from the same
  // writer.
  EXPECT_TRUE(sent[0].body.starts_with(R"({"model":"gpt-4o-mini","systemPrompt":)"));
}

TEST_F(EndOfTurn, AJsonReplyIsAnsweredWithoutFragmentsAndANullAnswerOnlyLogs) {
  reply(json_answer(std::nullopt, "Start with the token bucket."));
  speak(kTurn);
  step();
  // A JSON reply brings the question with the answer, so the promotion comes first and no
  // placeholder is shown. In the streamed case the start comes before it.
  EXPECT_EQ(names(), (std::vector<std::string>{"realtime:question-promoted", "realtime:answer-start", "realtime:answer-chunk",
                                               "realtime:request-updated", "realtime:requests", "realtime:answer-end"}));
  // Without a question the whole turn is the question.
  EXPECT_EQ(payload(sink->events()[1]), (json::Value{{"question", kTurn}}));
  auto all = requests();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].question, kTurn);
  EXPECT_EQ(all[0].answer, "Start with the token bucket.");
  EXPECT_EQ(all[0].status, RequestStatus::answered);
  EXPECT_EQ(all[0].generation_order, 1u);

  // Cleared so that the second turn's log lines can be counted alone.
  logs->clear();
  reply(json_answer(std::nullopt, std::nullopt));
  speak("Okay, thanks.", "item_2");
  step();
  // With no answer and no fragments, the window hears nothing and the table keeps its single
  // earlier request.
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(requests().size(), 1u);
  // The first line is the start of the cycle, the second its end.
  ASSERT_EQ(end_of_turn_lines().size(), 2u);
  EXPECT_TRUE(end_of_turn_lines()[1].starts_with("[realtime][end-of-turn] ignored elapsed_ms=")) << end_of_turn_lines()[1];
  EXPECT_FALSE(with_record([](RealtimeRecord& r) { return r.end_of_turn_running; }));
}

TEST_F(EndOfTurn, AStreamTypeWithParametersIsReadAsAStream) {
  auto r = standin::event_stream_reply(answer_stream({"Yes."}, "Q?", "Yes."));
  // Parameters after the type are accepted, but its case matters: "Text/Event-Stream" is among the
  // failures below.
  r.headers = {{"Content-Type", "text/event-stream; charset=utf-8"}};
  reply(r);
  speak(kTurn);
  step();
  // Starting with answer-start proves that the stream was read as one; a JSON reply would begin
  // with question-promoted.
  EXPECT_EQ(names().front(), "realtime:answer-start");
  EXPECT_EQ(requests().at(0).status, RequestStatus::answered);
}

// Fragments of white space only and then no answer: the request they opened is settled, so it
// never stays in flight where it would hold back every later turn.
TEST_F(EndOfTurn, NoAnswerAfterBlankFragmentsSettlesTheirRequest) {
  reply(stream(standin::answer_delta_event(" \n") + standin::completed_event(standin::response_object(standin::answer_content(std::nullopt, std::nullopt)))));
  speak(kTurn);
  step();
  // Neither answer-end nor answer-error is sent. Visible fragments followed by a null answer are
  // different: they fail with invalid_stream.
  EXPECT_EQ(names(), (std::vector<std::string>{"realtime:answer-start", "realtime:answer-chunk", "realtime:request-updated",
                                               "realtime:requests"}));
  auto all = requests();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, RequestStatus::incomplete);
  // The placeholder is replaced by the turn's own words, since no question ever arrived.
  EXPECT_EQ(all[0].question, kTurn);
  EXPECT_FALSE(with_record([](RealtimeRecord& r) { return r.requests.in_flight_id.has_value() || r.end_of_turn_running; }));
  EXPECT_TRUE(end_of_turn_lines().back().starts_with("[realtime][end-of-turn] ignored elapsed_ms="));

  // A second turn must get through, which it could not if the first request were still in flight.
  reply(json_answer("Next?", "Next."));
  speak("And next?", "item_2");
  step();
  EXPECT_EQ(requests().back().status, RequestStatus::answered);
}

TEST_F(EndOfTurn, TheAnswerIsTheSameWhereverTheStreamIsCut) {
  // Has a character of two bytes and one of four, so a cut can fall inside a character.
  const std::string answer = "Caf\xC3\xA9 \xF0\x9F\x98\x80 first.";
  const std::string body = answer_stream({"Caf\xC3\xA9 ", "\xF0\x9F\x98\x80 first.", "\n"}, "Coffee?", answer);
  const auto first_lf = body.find('\n');
  const auto data_at = body.find("data: ", first_lf);
  // Two bytes into the four of the emoji.
  const auto in_utf8 = body.find("\xF0\x9F\x98\x80") + 2;
  // The list covers no cut, a cut inside the emoji, one inside the "data: " prefix, one on each
  // side of the first line feed, and several at once.
  const std::vector<std::vector<std::size_t>> cuts = {
      {}, {in_utf8}, {data_at + 3}, {first_lf}, {first_lf + 1}, {in_utf8 - 2, in_utf8, data_at + 5, first_lf, first_lf + 1}};
  int turn = 0;
  for (const auto& at : cuts) {
    // Emptied for each round, so that the single request found below is the one just made.
    with_record([](RealtimeRecord& r) { r.requests = {}; });
    reply(standin::event_stream_reply(body, at, 2ms));
    speak(kTurn, "item_c" + std::to_string(++turn));
    step();
    auto all = requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].status, RequestStatus::answered);
    EXPECT_EQ(all[0].answer, answer);
    // One start, two events for each of the three fragments and five closing events make 12. The
    // number depends on the fragments and not on how many pieces the body arrived in.
    EXPECT_EQ(names().size(), 12u) << names().size();
    EXPECT_EQ(payload(sink->named("realtime:answer-end").at(0)), (json::Value{{"answer", answer}, {"question", "Coffee?"}}));
  }
}

// A null reply means that the cycle must fail before anything is sent. The reason is expected in
// the log only.
struct FailureCase {
  const char* name;
  std::function<Reply()> reply;
  std::string reason;
};


TEST_F(EndOfTurn, EveryFailureReachesTheWindowAsOneSentenceAndTheLogWithItsReason) {
  const std::string null_answer = standin::answer_content(std::nullopt, std::nullopt);
  // The leading colon makes this a comment in an event stream, so its content cannot be the error;
  // only its length can.
  const std::string long_line = ": " + std::string(199'998, 'x') + "\n";  // 200,001 bytes with the line feed
  // Reasons go from transport format to content. "data:" without the space is not taken as data,
  // so that stream merely ends unfinished, while a malformed event is invalid_stream. Only a
  // well-formed completed event gets as far as the version check, unsupported_contract, and then
  // the Answer's own keys, invalid_body.
  std::vector<FailureCase> cases = {
      {"only data: lines without the space",
       [] { return stream("data:{\"type\":\"answer_delta\",\"delta\":\"x\"}\n\ndata:{\"type\":\"completed\"}\n"); }, "incomplete_stream"},
      {"a last line without its line feed",
       [&] {
         // Drops the two line feeds at the end, so the completed event is all there but its line
         // is never closed.
         auto done = standin::completed_event(standin::response_object(null_answer));
         return stream(done.substr(0, done.size() - 2));
       },
       "invalid_stream"},
      {"a line that is not UTF-8", [] { return stream(": caf\xC3\n\n"); }, "invalid_stream"},
      {"an event that is not JSON", [] { return stream("data: {\"type\":\n\n"); }, "invalid_stream"},
      {"an event that is not an object", [] { return stream(data_event("[1]")); }, "invalid_stream"},
      {"an unknown type", [] { return stream(data_event(R"({"type":"answer_done"})")); }, "invalid_stream"},
      {"a type that is not a string", [] { return stream(data_event(R"({"type":7})")); }, "invalid_stream"},
      {"a delta that is not a string", [] { return stream(data_event(R"({"type":"answer_delta","delta":3})")); }, "invalid_stream"},
      {"a final answer other than the stream",
       [] { return stream(standin::answer_delta_event("Hi") + standin::completed_event(standin::response_object(standin::answer_content("Q?", "Hi!")))); },
       "invalid_stream"},
      {"a null answer after fragments",
       [&] { return stream(standin::answer_delta_event("Hi") + standin::completed_event(standin::response_object(null_answer))); },
       "invalid_stream"},
      {"200,001 unconsumed bytes", [&] { return stream(long_line); }, "stream_limit"},
      {"24,001 units of fragments", [] { return stream(standin::answer_delta_event(std::string(24'001, 'a'))); }, "stream_limit"},
      {"selectionVersion 6.0", [&] { return completed_with(null_answer, "6.0"); }, "unsupported_contract"},
      {"selectionVersion \"6\"", [&] { return completed_with(null_answer, "\"6\""); }, "unsupported_contract"},
      {"no selectionVersion", [] { return stream(standin::completed_event(R"({"content":"{\"answer\":null}"})")); }, "unsupported_contract"},
      {"no response at all", [] { return stream(data_event(R"({"type":"completed"})")); }, "unsupported_contract"},
      {"a JSON reply of another version", [&] { return Reply::json(200, standin::response_object(null_answer, "5")); }, "unsupported_contract"},
      {"an extra Answer key", [] { return completed_with(R"({"answer":"A","question":"Q?","cues":[],"why":1})"); }, "invalid_body"},
      {"a repeated Answer key", [] { return completed_with(R"({"answer":"A","answer":"B"})"); }, "invalid_body"},
      {"content without an answer", [] { return completed_with(R"({"question":null})"); }, "invalid_body"},
      {"content that is not JSON", [] { return completed_with("answer: A"); }, "invalid_body"},
      {"a JSON reply that is not JSON", [] { return Reply::json(200, "{\"content\":"); }, "invalid_body"},
      {"an event stream under another case of its type",
       [] {
         // Replaces the usual type. The reply is then not seen as a stream, and its body is not
         // valid JSON either.
         auto r = standin::event_stream_reply(standin::answer_delta_event("Hi"));
         r.headers = {{"Content-Type", "Text/Event-Stream"}};
         return r;
       },
       "invalid_body"},
      {"timeout", [] { return stream(standin::error_event("timeout")); }, "server_timeout"},
      {"output_limit", [] { return stream(standin::error_event("output_limit")); }, "server_output_limit"},
      {"content_filter", [] { return stream(standin::error_event("content_filter")); }, "server_content_filter"},
      {"invalid_output", [] { return stream(standin::error_event("invalid_output")); }, "server_invalid_output"},
      {"stream_mismatch", [] { return stream(standin::error_event("stream_mismatch")); }, "server_stream_mismatch"},
      {"provider_stream", [] { return stream(standin::error_event("provider_stream")); }, "server_provider_stream"},
      {"provider_health", [] { return stream(standin::error_event("provider_health")); }, "server_provider_health"},
      {"incomplete_output", [] { return stream(standin::error_event("incomplete_output")); }, "server_incomplete_output"},
      {"an unlisted service reason", [] { return stream(standin::error_event("stream_limit")); }, "stream_failed"},
      {"an error without a reason", [] { return stream(data_event(R"({"type":"error","reason":null})")); }, "stream_failed"},
      {"status 401", [] { return Reply::json(401, R"({"error":"unauthorized"})"); }, "http_rejected"},
      {"status 503 with an event stream",
       [] {
         // The status decides before the body is read: the reason is http_rejected, not the
         // server_timeout this stream would give.
         auto r = standin::event_stream_reply(standin::error_event("timeout"));
         r.status = 503;
         return r;
       },
       "http_rejected"},
      {"a turn whose prompt passes 20,000 units", nullptr, "turn_too_large"},
  };
  int turn = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    with_record([](RealtimeRecord& r) { r.requests = {}; });
    logs->clear();
    // Kept per case, because the server's list of requests grows over the whole loop.
    const auto before = detection_requests();
    if (c.reply) reply(c.reply());
    // Quotes take two units each once written as JSON: 10,001 of them pass 20,000.
    const std::string said = c.reply ? std::string(kTurn) : std::string(10'001, '"');
    // The 10,001 quotes stay below the 16,000 units allowed for a turn, so the cycle does start.
    // Written as JSON they take 20,002 units, which is more than the prompt may have.
    speak(said, "item_f" + std::to_string(++turn));
    step();

    EXPECT_EQ(detection_requests(), before + (c.reply ? 1 : 0));
    auto events = sink->events();
    // ASSERT, because the next line subtracts 2 from an unsigned size.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].name, "realtime:requests");
    EXPECT_EQ(events.back().name, "realtime:answer-error");
    EXPECT_EQ(events.back().payload.text, "\"Could not answer the completed speech turn\"");
    // Written as i + 2 < size so that the last two events are left out. Whatever comes before them
    // may only be streaming events, so no failing case promotes a question.
    for (std::size_t i = 0; i + 2 < events.size(); ++i)
      EXPECT_TRUE(events[i].name == "realtime:answer-start" || events[i].name == "realtime:answer-chunk" ||
                  events[i].name == "realtime:request-updated")
          << events[i].name;
    EXPECT_EQ(logs->count("WARN", "[realtime][end-of-turn] failed reason=" + c.reason, kEndOfTurnLogTarget), 1u);
    // The window gets the general sentence and must not see the internal reason in any payload.
    for (const auto& e : events) EXPECT_EQ(e.payload.text.find(c.reason), std::string::npos) << e.name;
    auto all = requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].status, RequestStatus::incomplete);
    // The request is filed under the turn's full text, also when the failure came before the first
    // fragment.
    EXPECT_EQ(all[0].question, said);
    EXPECT_TRUE(all[0].generation_id.has_value());
    EXPECT_FALSE(with_record([](RealtimeRecord& r) { return r.end_of_turn_running || r.requests.in_flight_id.has_value(); }));
  }
}

TEST_F(EndOfTurn, ARejectedStatusIsLoggedAndTheBodyIgnored) {
  reply(Reply::json(401, R"({"error":"unauthorized"})"));
  speak(kTurn);
  step();
  EXPECT_EQ(end_of_turn_lines().at(1), "[realtime][end-of-turn] rejected status=401");
  EXPECT_EQ(end_of_turn_lines().at(2), "[realtime][end-of-turn] failed reason=http_rejected");
}

TEST_F(EndOfTurn, TransportFailuresAreARefusedConnectionAStallAndAnUnsafeToken) {
  // Each arrange step runs just before its turn. The token and the shorter limit are not put back
  // afterwards, so the order of the cases matters and the token case has to stay last.
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"a refused connection",
       [&] {
         // Starting and stopping a second server yields an address on which nothing listens any
         // more.
         standin::Server closed;
         ctx.service_url = closed.base_url();
         closed.stop();
       }},
      {"a stall past the limit",
       [&] {
         ctx.limits.exchange = 300ms;
         // Sends one fragment and then goes silent, so that only the 300 ms limit can end the
         // exchange.
         auto r = standin::event_stream_reply(standin::answer_delta_event("Hi"), {}, 0ms, 1);
         reply(r);
       }},
      {"a token that would add header lines",
       [&] { with_record([](RealtimeRecord& r) { r.session_token = std::string(kToken) + "\r\nX-Injected: 1"; }); }},
  };
  int turn = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    with_record([](RealtimeRecord& r) { r.requests = {}; });
    logs->clear();
    const auto sent_before = detection_requests();
    c.arrange();
    speak(kTurn, "item_t" + std::to_string(++turn));
    step();
    EXPECT_EQ(logs->count("WARN", "[realtime][end-of-turn] failed reason=transport", kEndOfTurnLogTarget), 1u);
    EXPECT_EQ(names().back(), "realtime:answer-error");
    auto all = requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].status, RequestStatus::incomplete);
    // Only the stall reaches the service. The refused connection and the rejected token must leave
    // its count of requests unchanged.
    if (std::string_view(c.name).starts_with("a stall")) {
      // The fragment before the stall stays as the partial answer.
      EXPECT_EQ(all[0].answer, "Hi");
      EXPECT_EQ(all[0].question, kTurn);
    } else {
      EXPECT_EQ(detection_requests(), sent_before);
    }
    // Restores the address that the first case replaced, so the next one reaches the real server
    // again.
    ctx.service_url = http.base_url();
  }
}

TEST_F(EndOfTurn, AFailureAfterFragmentsKeepsThePartialVisibleAnswer) {
  // The fragment ends inside a tag and the service then reports an error. The piece "<vrix_cu"
  // must not remain in the kept answer.
  reply(stream(standin::answer_delta_event("Use a token bucket.\n<vrix_cu") + standin::error_event("timeout")));
  speak(kTurn);
  step();
  // No question is promoted, because the completed event that would name it never came.
  EXPECT_EQ(names(), (std::vector<std::string>{"realtime:answer-start", "realtime:answer-chunk", "realtime:request-updated",
                                               "realtime:requests", "realtime:answer-error"}));
  auto all = requests();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].question, kTurn);
  EXPECT_EQ(all[0].answer, "Use a token bucket.");
  EXPECT_EQ(all[0].status, RequestStatus::incomplete);
  EXPECT_EQ(all[0].version, 5u);  // created, generating, fragment, question, finished
}

TEST_F(EndOfTurn, APauseMidStreamAbandonsTheExchangeAndTheNextTurnIsAnsweredAtOnce) {
  ctx.limits.exchange = 60s;  // the cycle must end through the pause, not through this limit
  reply(standin::event_stream_reply(standin::answer_delta_event("Partial"), {}, 0ms, 1));
  speak(kTurn);
  // Runs in the background because the reply stays open until the pause ends the cycle.
  auto running = step_in_background();
  ASSERT_TRUE(wait_for_event("realtime:answer-start"));
  // The update is the fragment's last event. Clearing the sink before it arrived could leave it
  // among the events of the pause.
  ASSERT_TRUE(wait_for_event("realtime:request-updated"));
  sink->clear();
  with_record([&](RealtimeRecord& r) { pause_session(r, bus, *clock); });
  // Holds what the pause itself sent, for comparison once the cycle has ended.
  const auto after_pause = names();
  // 20 s is well below the 60 s limit of the exchange, so being ready in time shows that the pause
  // ended it.
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  running.get();
  // Only the pause itself settled the request: the cycle added nothing.
  EXPECT_EQ(names(), after_pause);
  EXPECT_TRUE(sink->named("realtime:answer-error").empty());
  auto all = requests();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, RequestStatus::incomplete);
  // The pause leaves the placeholder as the question, whereas a failed cycle writes the turn's
  // text there.
  EXPECT_EQ(all[0].question, kEllipsis);
  EXPECT_EQ(all[0].answer, "Partial");

  // The test lifts the pause by hand; the next turn then needs no further clean-up to be answered.
  with_record([](RealtimeRecord& r) { r.paused = false; });
  reply(json_answer("Next?", "Next answer."));
  speak("And the next one?", "item_2");
  step();
  EXPECT_EQ(names().back(), "realtime:answer-end");
  EXPECT_EQ(requests().back().status, RequestStatus::answered);
  EXPECT_EQ(requests().back().question, "Next?");
}

TEST_F(EndOfTurn, NothingOfACycleReachesASessionThatStoppedOrStartedAnew) {
  for (bool new_start : {false, true}) {
    SCOPED_TRACE(new_start ? "a new start" : "a stop");
    // Both rounds begin from a fresh record, since the one before left its session stopped.
    with_record([&](RealtimeRecord& r) {
      r.reset_for_start();
      r.active = true;
      r.writer = channel.first;
      r.session_token = kToken;
    });
    ctx.limits.exchange = 60s;
    const std::string first = standin::answer_delta_event("Partial");
    // The second fragment comes 300 ms after the first. The session changes in between, so a late
    // fragment arrives for a session that is gone.
    reply(standin::event_stream_reply(first + standin::answer_delta_event(" more"), {first.size()}, 300ms));
    speak(kTurn, new_start ? "item_n" : "item_s");
    auto running = step_in_background();
    ASSERT_TRUE(wait_for_event("realtime:answer-start"));
    // A second channel gives the new session a writer of its own. It is held outside the lambda so
    // that its receiver lives until the round is over.
    auto other = ws_channel();
    with_record([&](RealtimeRecord& r) {
      if (new_start) {
        r.reset_for_start();
        r.writer = other.first;
      } else {
        r.reset_for_stop();
      }
    });
    // Has to happen before the second fragment arrives; any event found afterwards comes from the
    // old cycle.
    sink->clear();
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
    running.get();
    EXPECT_TRUE(names().empty());
    with_record([&](RealtimeRecord& r) {
      EXPECT_FALSE(r.end_of_turn_running);
      // Only a new start is checked for an empty table, because there a request could come only
      // from the old cycle.
      if (new_start) {
        EXPECT_TRUE(r.requests.requests.empty());
      }
    });
  }
}

TEST_F(EndOfTurn, TwoHundredRequestsLeaveNoRoomForAnAnswer) {
  // Fills the table to its limit, so the three replies below show where each kind of cycle notices
  // that there is no room.
  with_record([](RealtimeRecord& r) {
    while (r.requests.requests.size() < kMaxRequests) (void)create_turn_request(r.requests, "q", "t");
  });
  reply(json_answer("Q?", "An answer."));
  speak(kTurn, "item_a");
  step();
  EXPECT_EQ(names(), std::vector<std::string>{"realtime:answer-error"});
  // A finished answer without a place gets its own sentence, and no failure line is logged after
  // the start line.
  EXPECT_EQ(sink->events()[0].payload.text, "\"Listen request limit reached\"");
  EXPECT_TRUE(end_of_turn_lines().back().starts_with("[realtime][end-of-turn] started")) << end_of_turn_lines().back();

  // A rejected reply has no answer to place, so the window gets the general failure text together
  // with the unchanged table.
  reply(Reply::json(401, "{}"));
  speak(kTurn, "item_b");
  step();
  EXPECT_EQ(names(), (std::vector<std::string>{"realtime:requests", "realtime:answer-error"}));
  EXPECT_EQ(sink->events()[1].payload.text, "\"Could not answer the completed speech turn\"");

  // The body has no completed event, so the cycle would otherwise fail as incomplete_stream. The
  // reason request_limit shows that it stopped at the first fragment, when it needed a request to
  // show it in.
  reply(stream(standin::answer_delta_event("First")));
  speak(kTurn, "item_c");
  step();
  EXPECT_EQ(names(), (std::vector<std::string>{"realtime:requests", "realtime:answer-error"}));
  EXPECT_EQ(end_of_turn_lines().back(), "[realtime][end-of-turn] failed reason=request_limit");
  EXPECT_EQ(requests().size(), kMaxRequests);
}

TEST_F(EndOfTurn, TheTranslationTargetComesFromTheContextLanguage) {
  // Only a non-empty string other than "auto" names a target; null, an empty string and a number
  // leave the request without one.
  struct Case {
    std::string context;
    std::optional<std::string> expected;
  } cases[] = {{"null", std::nullopt},
               {R"({"language":"auto"})", std::nullopt},
               {R"({"language":""})", std::nullopt},
               {R"({"language":7})", std::nullopt},
               {R"({"language":"fr"})", "fr"}};
  int turn = 0;
  for (const auto& c : cases) {
    with_record([&](RealtimeRecord& r) { r.context_json = c.context; });
    reply(json_answer("Q?", "A."));
    speak(kTurn, "item_l" + std::to_string(++turn));
    step();
    EXPECT_EQ(requests().back().translation_language, c.expected) << c.context;
  }
}

TEST_F(EndOfTurn, NoCycleStartsBesideARealtimeAnswerAndAPromoteWaitsForTheCycle) {
  // An earlier question that nobody has answered yet, there to be selected and later promoted.
  with_record([](RealtimeRecord& r) { r.requests.requests.push_back(ListenRequest{.id = "A", .task_id = "A", .question = "Earlier?"}); });
  // A selected request, or a realtime answer requested, keeps the turn waiting.
  for (auto block : {+[](RealtimeRecord& r) { r.requests.selected_id = "A"; }, +[](RealtimeRecord& r) { r.response_requested = true; }}) {
    // Each block is set before the turn ends, so the step finds a finished turn that it must leave
    // alone.
    with_record(block);
    speak(kTurn, "item_w");
    step();
    // The turn must wait and not be dropped: nothing is sent, yet its segment is still there. The
    // second round repeats the same item id and there is still one segment.
    EXPECT_EQ(detection_requests(), 0u);
    with_record([](RealtimeRecord& r) {
      r.requests.selected_id.reset();
      r.response_requested = false;
      EXPECT_EQ(r.turn.segments.size(), 1u);
    });
  }

  // The waiting turn is answered; a promote during the cycle stays queued until it has ended.
  reply(json_answer("Q?", "A.").after(300ms));
  auto running = step_in_background();
  // Once the service has the request, the cycle is surely under way; the 300 ms delay of the reply
  // leaves time to promote.
  ASSERT_TRUE(http.wait_for_requests(standin::kQuestionDetectionPath, 1));
  with_record([&](RealtimeRecord& r) {
    EXPECT_TRUE(r.end_of_turn_running);
    // The promote is accepted but only queued, so the channel to the realtime service stays empty
    // while the cycle runs.
    ASSERT_TRUE(promote_request(r, bus, *clock, "A"));
  });
  EXPECT_FALSE(channel.second.try_recv().has_value());
  EXPECT_EQ(requests()[0].status, RequestStatus::queued);
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  running.get();
  // Only the cycle runs in this test, so the queue has to be worked off by an explicit call.
  with_record([&](RealtimeRecord& r) { promote_queued_questions(r, bus, *clock); });
  auto sent = channel.second.try_recv();
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(json::parse(sent->text)->value["type"], "response.create");
  // Request A was added first, so it is still at index 0 after the cycle added its own.
  EXPECT_EQ(requests()[0].status, RequestStatus::generating);
}

TEST_F(EndOfTurn, ATooLongTurnIsReportedWithoutARequest) {
  // One unit over the limit for a turn. Unlike a prompt that is too large, this is refused before
  // a cycle starts, so there is no start line, no table entry and no request.
  speak(std::string(16'001, 'a'));
  step();
  EXPECT_EQ(names(), std::vector<std::string>{"realtime:answer-error"});
  EXPECT_EQ(sink->events()[0].payload.text, "\"Speech turn is too long to process intact\"");
  EXPECT_EQ(end_of_turn_lines(), std::vector<std::string>{"[realtime][end-of-turn] failed reason=turn_too_large"});
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(detection_requests(), 0u);
}

TEST_F(EndOfTurn, TheTickerAnswersAFinishedTurnAndEndsWithItsSession) {
  reply(json_answer("Q?", "A."));
  auto ticker = asio::co_spawn(runtime.io(), end_of_turn_ticker(ctx), asio::use_future);
  // The events are fed one by one because speak() clears the sink after moving the clock, and the
  // ticker could have sent its first events by then.
  feed({{"type", "input_audio_buffer.speech_started"}, {"item_id", "item_k"}});
  feed({{"type", "input_audio_buffer.speech_stopped"}, {"item_id", "item_k"}});
  feed({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "item_k"}, {"content_index", 0},
        {"transcript", kTurn}});
  // The same 700 ms as the silence limit; the ticker, which looks every 10 ms, then finds the turn
  // finished by itself.
  clock->advance(700ms);
  ASSERT_TRUE(wait_for_event("realtime:answer-end"));
  EXPECT_EQ(requests().back().status, RequestStatus::answered);

  // Without its writer the session is over, and the ticker must return; otherwise its future would
  // never become ready.
  with_record([](RealtimeRecord& r) { r.writer.reset(); });
  EXPECT_EQ(ticker.wait_for(20s), std::future_status::ready);
}
}  // namespace
}  // namespace vrix::realtime
