// A whole listen session on the stand-ins, as a person trying the program goes through it: the
// run-local demo script on the realtime stand-in, the scripted microphone, real SQLite files. Start,
// audio, the transcript, the end-of-turn answer, a follow-up from its first suggestion, stop, and
// the session's tokens reaching the usage route.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "account/token_store.hpp"
#include "base/json.hpp"
#include "question_detection_route.hpp"
#include "realtime/listen_requests.hpp"
#include "session_harness.hpp"
#include "usage_route.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using standin::ClientFrameKind;
using test::answer_error;
using test::SessionHarness;

json::Value payload(const shell::Event& e) { return json::parse(e.payload.text)->value; }

std::string demo_script_text() {
  std::ifstream in(std::string(VRIX_SOURCE_DIR) + "/tools/standin/realtime_demo_script.json");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The answer events, split into answers: each one's names in the order the window received them
// and the question its end carries. The question label stays a placeholder while an end-of-turn
// answer streams, so the answers are told apart by their ends.
struct AnswerEvents {
  std::vector<std::string> names;
  std::string question;
};
std::vector<AnswerEvents> answers(SessionHarness& h) {
  std::vector<AnswerEvents> out(1);
  for (const auto& e : h.app->events().events()) {
    if (e.name != realtime::kAnswerStartEvent && e.name != realtime::kAnswerChunkEvent && e.name != realtime::kAnswerEndEvent)
      continue;
    out.back().names.push_back(e.name);
    if (e.name == realtime::kAnswerEndEvent) {
      out.back().question = payload(e).value("question", "");
      out.emplace_back();
    }
  }
  out.pop_back();
  return out;
}

// start, chunk…, end: one start, at least one chunk, one end.
void expect_answer_order(const std::vector<std::string>& names) {
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), realtime::kAnswerStartEvent);
  EXPECT_EQ(names.back(), realtime::kAnswerEndEvent);
  for (std::size_t i = 1; i + 1 < names.size(); ++i) EXPECT_EQ(names[i], realtime::kAnswerChunkEvent) << i;
}

TEST(ListenSession, TheDemoSessionRunsFromStartToStopWithAnswersAndUsage) {
  SessionHarness h;
  auto script = standin::parse_realtime_script(demo_script_text());
  ASSERT_TRUE(script.has_value());
  h.realtime_server.set_script(std::move(*script));
  const std::string secret = h.secrets->mint();
  h.http.queue("POST", std::string(standin::kRealtimeSessionPath), standin::realtime_session_reply(secret, "res-demo"));
  // The usage worker reports with the program's own token.
  account::set_cached_auth_token(*h.app->app().state().get<account::AuthTokenCache>(), SessionHarness::kToken);

  // Start: the secret opens the connection, the configuration is its first frame.
  auto started = h.start();
  ASSERT_TRUE(started.ok) << answer_error(started);
  {
    auto conns = h.realtime_server.connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].handshake.header("authorization"), "Bearer " + secret);
  }
  ASSERT_TRUE(h.microphone()->wait_running(5s));

  // Audio: the script speaks once twenty client messages have arrived.
  for (int i = 0; i < 100 && !h.wait_for_frames(21, 20ms); ++i) h.microphone()->deliver(4);
  ASSERT_TRUE(h.wait_for_frames(21));

  // The transcript, then the end-of-turn answer through the question-detection stream.
  ASSERT_TRUE(h.wait_for_events(std::string(realtime::kAnswerEndEvent), 1, 30s));
  EXPECT_FALSE(h.app->events().named("realtime:transcript-delta").empty());
  auto finals = h.app->events().named("realtime:transcript-final");
  ASSERT_FALSE(finals.empty());
  EXPECT_NE(finals[0].payload.text.find("Can you tell me about a project you are proud of and why?"), std::string::npos);
  auto listed = copy_listen_requests(*h.state());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  const realtime::ListenRequest first = (*listed)[0];
  EXPECT_EQ(first.status, realtime::RequestStatus::answered);
  EXPECT_EQ(first.question, "Can you tell me about a project you are proud of and why?");
  EXPECT_TRUE(first.answer.starts_with("I am proudest of rebuilding our billing service"));
  EXPECT_EQ(first.answer.find("vrix_followups"), std::string::npos);
  EXPECT_EQ(first.cues.size(), 3u);
  ASSERT_FALSE(first.suggestions.empty());
  ASSERT_EQ(answers(h).size(), 1u);
  expect_answer_order(answers(h)[0].names);
  {
    auto end = payload(h.app->events().named(std::string(realtime::kAnswerEndEvent))[0]);
    EXPECT_EQ(end["question"], first.question);
    EXPECT_EQ(end["answer"], first.answer);
  }
  auto detections = h.http.requests_to(standin::kQuestionDetectionPath);
  ASSERT_EQ(detections.size(), 1u);
  EXPECT_EQ(detections[0].header("authorization"), std::string("Bearer ") + SessionHarness::kToken);

  // A follow-up from the first suggestion goes over the realtime connection.
  json::Value args = {{"parentId", first.id}, {"instruction", first.suggestions[0].instruction}};
  auto followed = h.app->invoke("follow_up_listen_request", json::write(args));
  ASSERT_TRUE(followed.ok) << answer_error(followed);
  const auto made = json::parse(followed.value.text)->value;
  EXPECT_EQ(made["question"], first.suggestions[0].instruction);
  ASSERT_TRUE(made["generationId"].is_string());
  const std::string generation = made["generationId"].get<std::string>();
  ASSERT_TRUE(h.wait_for_events(std::string(realtime::kAnswerEndEvent), 2, 30s));
  {
    auto both = answers(h);
    ASSERT_EQ(both.size(), 2u);
    expect_answer_order(both[1].names);
    EXPECT_EQ(both[1].question, first.suggestions[0].instruction);
  }
  json::Value create;
  const auto frames = h.realtime_server.connections()[0].frames;
  for (const auto& f : frames) {
    auto v = json::Value::parse(f.payload, nullptr, false);
    if (v.is_object() && v.value("type", "") == "response.create") create = v;
  }
  ASSERT_TRUE(create.is_object());
  EXPECT_EQ(create["event_id"], generation);
  EXPECT_EQ(create["response"]["metadata"]["generation_id"], generation);
  const auto instructions = create["response"]["instructions"].get<std::string>();
  EXPECT_NE(instructions.find(R"("follow_up":{"parent_answer":)" + json::write(json::Value(first.answer))), std::string::npos);
  EXPECT_NE(instructions.find(R"("parent_task":)" + json::write(json::Value(first.question))), std::string::npos);

  // Stop: the Close is the last frame; the window learns both answers and the end of the session.
  const auto requests_before = h.app->events().named(std::string(realtime::kRequestsEvent)).size();
  ASSERT_TRUE(h.stop().ok);
  ASSERT_TRUE(h.realtime_server.wait_until([](const auto& c) { return !c.empty() && c[0].closed; }));
  const auto conn = h.realtime_server.connections()[0];
  ASSERT_FALSE(conn.frames.empty());
  EXPECT_EQ(conn.frames.back().kind, ClientFrameKind::close);
  auto requests = h.app->events().named(std::string(realtime::kRequestsEvent));
  ASSERT_GT(requests.size(), requests_before);
  auto last = payload(requests.back());
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0]["status"], "answered");
  EXPECT_EQ(last[1]["status"], "answered");
  EXPECT_EQ(last[1]["parentId"], first.id);
  EXPECT_EQ(h.app->events().named("realtime:disconnected").size(), 1u);

  // The frames, in order: the configuration, audio, the one answer request, the Close.
  auto types = conn.text_types();
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "session.update");
  std::size_t appends_before_create = 0, creates = 0;
  for (const auto& t : types) {
    if (t == "response.create") ++creates;
    if (t == "input_audio_buffer.append" && creates == 0) ++appends_before_create;
  }
  EXPECT_EQ(creates, 1u);
  EXPECT_GE(appends_before_create, 20u);

  // The session's total: in usage-outbox.db, then reported to the service.
  auto row = h.usage_row("res-demo");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->second, 412);
  ASSERT_TRUE(h.http.wait_for_requests(standin::kUsageReportPath, 1));
  auto report = json::parse(h.http.requests_to(standin::kUsageReportPath)[0].body)->value;
  EXPECT_EQ(report["reservationId"], "res-demo");
  EXPECT_EQ(report["totalTokens"], 412);
}

}  // namespace
}  // namespace vrix
