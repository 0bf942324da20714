// Starting and stopping a listen session through the dispatcher, with both stand-ins on loopback:
// what reaches the service and the realtime stand-in, the events and log lines, the usage rows, and
// the mended start and stop.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>

#include "base/json.hpp"
#include "realtime/mint.hpp"
#include "realtime/session_instructions.hpp"
#include "session_harness.hpp"
#include "usage_outbox/outbox_rows.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using standin::ClientFrameKind;
using standin::RealtimeBehaviour;
using standin::Reply;
using test::answer_error;
using test::answer_value;
using test::SessionHarness;

// A filter for event_names(), which gives the matching events in the order they were emitted.
// Comparing against the full filtered list also catches an event that should not have been sent.
const std::vector<std::string> kSessionEvents = {"realtime:connected", "realtime:requests", "realtime:transport-interrupted",
                                                 "realtime:disconnected"};

// The result is a fragment and not an object: the leading comma joins it to the arguments the
// harness already sends, such as the token.
std::string context_arg(const std::string& mode) {
  return R"(,"context":{"mode":")" + mode + R"(","spokenLanguages":["fr","en"],"responseLength":"short"})";
}

TEST(RealtimeSession, StartSendsTheSessionUpdateFirstThenTheAudio) {
  SessionHarness h;
  auto a = h.start(context_arg("interview"));
  ASSERT_TRUE(a.ok) << answer_error(a);
  EXPECT_TRUE(answer_value(a).is_null());
  EXPECT_EQ(h.app->events().named("realtime:connected").size(), 1u);

  // The expected text is built from an equal context by the same function the application uses.
  // The test therefore checks that the start passes the context on unchanged, not how the
  // instructions are worded.
  realtime::ListenContext context;
  context.mode = "interview";
  context.spoken_languages = std::vector<std::string>{"fr", "en"};
  context.response_length = "short";
  const auto instructions = realtime::build_listen_instructions(context, std::nullopt);

  // The mint asked for a secret with the start's instructions.
  auto mints = h.http.requests_to(standin::kRealtimeSessionPath);
  ASSERT_EQ(mints.size(), 1u);
  EXPECT_EQ(mints[0].body, realtime::realtime_session_body(instructions, std::nullopt));

  // The upgrade used that secret, once, on the realtime path.
  auto conns = h.realtime_server.connections();
  // A single connection with a single minted secret shows that the start neither retried nor asked
  // for a second secret.
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_TRUE(conns[0].handshake.accepted);
  EXPECT_EQ(conns[0].handshake.target, "/v1/realtime?model=gpt-realtime-2.1-mini");
  auto auth = conns[0].handshake.header("authorization").value_or("");
  EXPECT_TRUE(auth.starts_with("Bearer ek_standin_")) << auth;
  EXPECT_EQ(h.secrets->minted(), 1u);

  // The first frame is the session.update, byte for byte; the microphone's chunks follow.
  ASSERT_TRUE(h.wait_for_frames(1));
  EXPECT_EQ(h.realtime_server.connections()[0].frames[0].payload,
            json::write(realtime::build_session_update(instructions, {"fr", "en"})));
  // Chunks can only be delivered to a capture that is running, and that happens in the background
  // after the start.
  ASSERT_TRUE(h.microphone()->wait_running(5s));
  // The capture drops what it cannot queue at once (a busy machine), so it is fed until two appends
  // have arrived.
  bool arrived = false;
  // Three frames are needed, the session.update and two appends. Each round delivers two chunks
  // and waits up to 100 ms, so the loop gives up after about ten seconds of waiting.
  for (int i = 0; i < 100 && !arrived; ++i) {
    EXPECT_EQ(h.microphone()->deliver(2), 2u);
    arrived = h.wait_for_frames(3, 100ms);
  }
  ASSERT_TRUE(arrived);
  auto types = h.realtime_server.connections()[0].text_types();
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types[0], "session.update");
  for (std::size_t i = 1; i < types.size(); ++i) EXPECT_EQ(types[i], "input_audio_buffer.append");

  // The record holds the new session.
  {
    auto lock = h.state()->lock();
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE((*lock)->active);
    EXPECT_EQ((*lock)->usage_reservation, "res-standin-1");
    EXPECT_EQ((*lock)->transcription_languages, (std::vector<std::string>{"fr", "en"}));
    // 160 is the budget for this start, in interview mode with short answers.
    EXPECT_EQ((*lock)->answer_budget, 160u);
    EXPECT_EQ((*lock)->instructions, instructions);
  }
  // The row is there from the start with a total of 0, before a single token has been counted, and
  // names the signed-in user as owner.
  EXPECT_EQ(h.usage_row("res-standin-1"), std::make_pair(std::string("user-demo"), std::int64_t{0}));

  auto messages = h.captured->messages();
  std::vector<std::string> starts;
  // The line is cut before its elapsed time, which varies. A line without one is kept whole,
  // because substr then gets npos as its length.
  for (const auto& m : messages)
    if (m.starts_with("[realtime][start]") || m.starts_with("[realtime][usage]")) starts.push_back(m.substr(0, m.find(" elapsed_ms=")));
  // The third entry is compared with itself, since it carries sizes that depend on the
  // instructions; its start is checked separately below. The size test in the initialiser avoids
  // reading past a list that is too short, which then simply fails the comparison.
  EXPECT_EQ(starts, (std::vector<std::string>{
                        "[realtime][start] stage=auth outcome=started mode=interview version=1.3.4",
                        "[realtime][start] stage=auth outcome=ready",
                        starts.size() > 2 ? starts[2] : "",
                        "[realtime][start] stage=mint outcome=ready",
                        "[realtime][usage] Session mint — reservationId reçu: res-standin-1",
                        "[realtime][start] stage=websocket outcome=connecting",
                        "[realtime][start] stage=websocket outcome=connected",
                    }));
  ASSERT_GT(starts.size(), 2u);
  EXPECT_TRUE(starts[2].starts_with("[realtime][start] stage=mint outcome=started instructions_utf16=")) << starts[2];
  // Skips the seven characters of "Bearer " to get the bare secret that must not appear in the
  // log.
  const auto secret = auth.substr(7);
  for (const auto& line : h.captured->lines()) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(line.find(SessionHarness::kToken), std::string::npos) << line;
  }
}

// The demo script that scripts/run-local plays answers a follow-up as the service would: its reply
// echoes the request's generation id, so the answer binds, streams and ends answered.
TEST(RealtimeSession, TheDemoScriptAnswersAFollowUpEndToEnd) {
  std::ifstream file(std::string(VRIX_SOURCE_DIR) + "/tools/standin/realtime_demo_script.json");
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string script_text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string error;
  auto script = standin::parse_realtime_script(script_text, &error);
  ASSERT_TRUE(script) << error;
  SessionHarness h;
  // Set before the start, because the start is what opens the connection on which the script is
  // played.
  h.realtime_server.set_script(*script);
  auto a = h.start(context_arg("interview"));
  ASSERT_TRUE(a.ok) << answer_error(a);
  {
    // A follow-up refers to an existing request, so an answered parent is put straight into the
    // record. The block ends the lock before the command needs it.
    auto lock = h.state()->lock();
    ASSERT_TRUE(lock.has_value());
    (*lock)->requests.requests.push_back(realtime::ListenRequest{.id = "parent",
                                                                 .task_id = "parent",
                                                                 .question = "Tell me about yourself.",
                                                                 .answer = "I build payment systems.",
                                                                 .status = realtime::RequestStatus::answered});
  }
  // Drops the events of the start, so that the counts and orders below belong to the follow-up
  // alone.
  h.app->events().clear();
  auto made = h.app->invoke("follow_up_listen_request", R"({"parentId":"parent","instruction":"Give an example."})");
  ASSERT_TRUE(made.ok) << answer_error(made);
  const auto id = answer_value(made).at("id").get<std::string>();
  // The command returns before the reply has streamed, so the frames and events are read only once
  // the end event has arrived.
  ASSERT_TRUE(h.wait_for_events("realtime:answer-end", 1));

  // The reply's ids are the ones the request was sent with.
  auto conns = h.realtime_server.connections();
  std::string generation_id;
  for (const auto& f : conns.back().frames) {
    // Parsing without exceptions gives a discarded value for a frame that is not JSON; it is not
    // an object and is skipped by the next test.
    auto v = json::Value::parse(f.payload, nullptr, false);
    if (v.is_object() && v.value("type", "") == "response.create")
      generation_id = v.at("response").at("metadata").at("generation_id").get<std::string>();
  }
  ASSERT_FALSE(generation_id.empty());
  bool echoed = false;
  for (const auto& f : conns.back().sent) echoed = echoed || f.payload.find(generation_id) != std::string::npos;
  EXPECT_TRUE(echoed);

  auto names = h.event_names({"realtime:answer-start", "realtime:response-done", "realtime:answer-end"});
  EXPECT_EQ(names, (std::vector<std::string>{"realtime:answer-start", "realtime:response-done", "realtime:answer-end"}));
  // Chunks are left out of the ordered list above because their number may vary; five is the least
  // that counts as streamed.
  EXPECT_GE(h.app->events().named("realtime:answer-chunk").size(), 5u);

  // The request is copied out under the lock so that the checks can run without holding it.
  realtime::ListenRequest finished;
  {
    auto lock = h.state()->lock();
    ASSERT_TRUE(lock.has_value());
    for (const auto& q : (*lock)->requests.requests)
      if (q.id == id) finished = q;
  }
  EXPECT_EQ(finished.status, realtime::RequestStatus::answered);
  EXPECT_TRUE(finished.answer.starts_with("I led the rebuild of our billing service")) << finished.answer;
  // The raw marker must not stay in the answer text; the cues and suggestions are kept in lists of
  // their own.
  EXPECT_EQ(finished.answer.find("vrix_cues"), std::string::npos);
  EXPECT_EQ(finished.cues.size(), 3u);
  EXPECT_EQ(finished.suggestions.size(), 2u);
  auto end = json::Value::parse(h.app->events().named("realtime:answer-end").at(0).payload.text);
  EXPECT_EQ(end.dump().find("vrix_followups"), std::string::npos) << end.dump();
  ASSERT_TRUE(h.stop().ok);
}

TEST(RealtimeSession, TheModeLabelOfTheLog) {
  SessionHarness h;
  // A missing context and a null one both count as free. The capitalised mode is logged as
  // "other", so unknown text from the caller does not reach the log.
  const std::pair<std::string, std::string> cases[] = {
      {"", "free"}, {context_arg("meeting"), "meeting"}, {context_arg("free"), "free"},
      {context_arg("Interview"), "other"}, {R"(,"context":null)", "free"},
  };
  for (const auto& [arg, label] : cases) {
    const std::string line = "[realtime][start] stage=auth outcome=started mode=" + label + " version=1.3.4";
    // Three of the cases share the label "free" and the capture is not emptied between them, so
    // the line is counted relative to what was there before.
    const auto before = h.captured->containing(line).size();
    auto a = h.start(arg);
    ASSERT_TRUE(a.ok) << answer_error(a);
    EXPECT_EQ(h.captured->containing(line).size(), before + 1) << arg;
    // Each round needs the session gone, or the next start would be refused as already active.
    ASSERT_TRUE(h.stop().ok);
  }
}

TEST(RealtimeSession, ParallelStartsMakeOneSession) {
  SessionHarness h;
  auto first = h.app->invoke_async("start_realtime_session", R"({"token":"session-token-1"})");
  auto second = h.app->invoke_async("start_realtime_session", R"({"token":"session-token-1"})");
  auto a = first.get();
  auto b = second.get();
  const bool a_ok = a.ok;
  // Either call may win the race, so the test only demands that exactly one succeeds and then
  // looks up which one lost.
  ASSERT_NE(a.ok, b.ok) << answer_error(a) << " / " << answer_error(b);
  EXPECT_EQ(answer_error(a_ok ? b : a), "Session already active");
  // One mint for two starts shows that the loser was turned away before it could ask for a secret.
  EXPECT_EQ(h.http.requests_to(standin::kRealtimeSessionPath).size(), 1u);
  EXPECT_EQ(h.app->events().named("realtime:connected").size(), 1u);
}

TEST(RealtimeSession, StopClosesWithoutCodeAndRecordsTheTotal) {
  SessionHarness h;
  ASSERT_TRUE(h.start().ok);
  ASSERT_TRUE(h.wait_for_frames(1));
  {
    // The total is written straight into the record, so that the stop has a number other than the
    // initial 0 to store.
    auto lock = h.state()->lock();
    (*lock)->session_tokens_used = 42;
  }
  h.app->events().clear();
  auto s = h.stop();
  ASSERT_TRUE(s.ok) << answer_error(s);
  EXPECT_TRUE(answer_value(s).is_null());
  // The order matters: the request list goes out first, then the disconnection.
  EXPECT_EQ(h.event_names(kSessionEvents), (std::vector<std::string>{"realtime:requests", "realtime:disconnected"}));
  EXPECT_EQ(h.app->events().named("realtime:requests")[0].payload.text, "[]");

  // The close frame travels over a real socket and may arrive after the stop has answered, hence
  // the wait. The emptiness checks come first because the predicate can run before there is
  // anything to index.
  ASSERT_TRUE(h.realtime_server.wait_until([](const auto& c) {
    return !c.empty() && !c[0].frames.empty() && c[0].frames.back().kind == ClientFrameKind::close;
  }));
  const auto close = h.realtime_server.connections()[0].frames.back();
  // A close frame without payload carries no status code, so the two checks look at the same fact
  // from both sides.
  EXPECT_EQ(close.payload, "");
  EXPECT_FALSE(close.close_code.has_value());
  // The same row that held 0 after the start now holds 42.
  EXPECT_EQ(h.usage_row("res-standin-1"), std::make_pair(std::string("user-demo"), std::int64_t{42}));
  {
    auto lock = h.state()->lock();
    // The writer, the reservation and the token total must go along with the active flag, or the
    // next session would inherit them.
    EXPECT_FALSE((*lock)->active);
    EXPECT_FALSE((*lock)->writer.has_value());
    EXPECT_FALSE((*lock)->usage_reservation.has_value());
    EXPECT_EQ((*lock)->session_tokens_used, 0u);
  }
  // The old reader ends quietly: nothing more is emitted or logged for that connection.
  ASSERT_TRUE(h.realtime_server.wait_until([](const auto& c) { return !c.empty() && c[0].closed; }));
  // The list is unchanged after the connection has really closed. Had the reader taken this close
  // for a loss, an interruption or a second disconnection would have been added.
  EXPECT_EQ(h.event_names(kSessionEvents), (std::vector<std::string>{"realtime:requests", "realtime:disconnected"}));
  EXPECT_TRUE(h.captured->containing("[realtime][transport] disconnected").empty());

  // A second stop: the requests again, nothing else.
  h.app->events().clear();
  ASSERT_TRUE(h.stop().ok);
  // The disconnection is not repeated, since there was no active session left to end.
  EXPECT_EQ(h.event_names(kSessionEvents), (std::vector<std::string>{"realtime:requests"}));
}

TEST(RealtimeSession, StopWithoutASessionOnlyEmitsTheRequests) {
  SessionHarness h;
  auto s = h.stop();
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(h.event_names(kSessionEvents), (std::vector<std::string>{"realtime:requests"}));
  EXPECT_EQ(h.app->events().named("realtime:requests")[0].payload.text, "[]");
  // Without a reservation there is nothing to record, and that must not be logged as a reporting
  // failure.
  EXPECT_TRUE(h.captured->containing("Échec du reporting").empty());
}

TEST(RealtimeSession, AZeroTotalIsRecordedAtStop) {
  SessionHarness h;
  // The total is 0 both after the start and after the stop, so it cannot show that the stop wrote
  // the row. The row's time can: it must be the clock's value after the 3600 s step, not the one
  // at the start.
  auto clock = std::make_shared<ManualClock>();
  h.outbox()->use_clock(clock);
  ASSERT_TRUE(h.start().ok);
  clock->advance(3600s);
  ASSERT_TRUE(h.stop().ok);
  auto lock = h.outbox()->lock();
  auto updated = (*lock)->query_int("SELECT updated_at FROM listen_usage_outbox WHERE reservation = 'res-standin-1'");
  // There are two levels to check: the query may fail, and a query that worked may still have no
  // value.
  ASSERT_TRUE(updated.has_value() && updated->has_value());
  EXPECT_EQ(**updated, clock->unix_seconds());
}

TEST(RealtimeSession, AnEmptyReservationIdIsNoReservation) {
  SessionHarness h;
  // The secret is a properly minted one, so the start goes through and only the reservation is
  // unusual.
  h.http.queue("POST", std::string(standin::kRealtimeSessionPath), standin::realtime_session_reply(h.secrets->mint(), ""));
  ASSERT_TRUE(h.start().ok);
  {
    auto lock = h.outbox()->lock();
    // The fallback of -1 makes a missing count fail the test; a fallback of 0 would pass for an
    // empty table.
    EXPECT_EQ((*lock)->query_int("SELECT COUNT(*) FROM listen_usage_outbox")->value_or(-1), 0);
  }
  EXPECT_EQ(h.captured->containing("reservationId reçu: aucun").size(), 1u);
  ASSERT_TRUE(h.stop().ok);
  EXPECT_TRUE(h.captured->containing("Échec du reporting").empty());
}

TEST(RealtimeSession, APausedRecordStartsUnpaused) {
  SessionHarness h;
  {
    // The start takes the same lock, so it has to be released by the end of this block.
    auto lock = h.state()->lock();
    (*lock)->paused = true;
  }
  ASSERT_TRUE(h.start().ok);
  auto lock = h.state()->lock();
  EXPECT_FALSE((*lock)->paused);
}

TEST(RealtimeSession, AStopDuringAHeldHandshakeWinsOverTheStart) {
  // With the upgrade held, the start is still under way when the stop arrives. The 400 ms limit
  // keeps that wait short.
  SessionHarness h(test::SessionOptions{.limits = {5s, 400ms}});
  h.realtime_server.set_behaviour(RealtimeBehaviour{.hold = RealtimeBehaviour::Hold::upgrade});
  auto start = h.app->invoke_async("start_realtime_session", R"({"token":"session-token-1"})");
  ASSERT_TRUE(h.realtime_server.wait_until([](const auto& c) { return !c.empty(); }));
  auto s = h.stop();
  ASSERT_TRUE(s.ok) << answer_error(s);
  // The zero wait only asks whether the start is still pending; get() then waits for its end.
  EXPECT_EQ(start.wait_for(0s), std::future_status::timeout) << "the stop answered without waiting for the start";
  auto a = start.get();
  // The stop decides the answer: the start reports that it was stopped and not that the held
  // connection failed.
  EXPECT_EQ(answer_error(a), "session_stopped");
  EXPECT_TRUE(h.app->events().named("realtime:connected").empty());
  EXPECT_TRUE(h.app->events().named("realtime:disconnected").empty());
  EXPECT_EQ(h.microphone()->streams_built(), 0u);
  auto lock = h.state()->lock();
  EXPECT_FALSE((*lock)->active);
  // Both flags must be cleared when the start gives up. A start left pending or an old stop
  // request would spoil the next attempt.
  EXPECT_FALSE((*lock)->start_pending);
  EXPECT_FALSE((*lock)->stop_requested);
}

TEST(RealtimeSession, StalledMintAndStalledTlsEndAtTheirLimitsAndTheNextStartWorks) {
  SessionHarness h(test::SessionOptions{.limits = {300ms, 300ms}});
  Reply stall;
  stall.stall = true;
  h.http.queue("POST", std::string(standin::kRealtimeSessionPath), stall);
  auto a = h.start();
  ASSERT_FALSE(a.ok);
  EXPECT_NE(answer_error(a).find("operation timed out after 300 ms"), std::string::npos) << answer_error(a);
  EXPECT_EQ(h.captured->containing("stage=mint outcome=transport_failed timeout=true").size(), 1u);

  // The connection is accepted but the TLS handshake is held, so the second limit has to end the
  // start, this time after a mint that worked.
  h.realtime_server.set_behaviour(RealtimeBehaviour{.hold = RealtimeBehaviour::Hold::tls});
  auto b = h.start();
  EXPECT_EQ(answer_error(b), "websocket_connect_failed: connection timed out after 300 ms");
  EXPECT_EQ(h.captured->containing("[realtime][start] stage=websocket outcome=failed elapsed_ms=").size(), 1u);

  h.realtime_server.set_behaviour(RealtimeBehaviour{});
  // The third start succeeds on the same harness, so neither time-out left the record marked as
  // starting.
  auto c = h.start();
  EXPECT_TRUE(c.ok) << answer_error(c);
}

TEST(RealtimeSession, FailuresBeforeTheConnectionChangeNothing) {
  SessionHarness h;
  struct Case {
    const char* name;
    // Prepares the failure just before the start; most cases queue a single reply, which is used
    // up by that start.
    std::function<void()> arrange;
    std::string expected;
    bool minted;     // a mint request was made
    bool connected;  // a TCP connection reached the realtime stand-in
  };
  // All seven cases share one harness, so each failure must also leave the record fit for the next
  // start. The order of the cases follows the start: the account check first, then the mint, the
  // reservation and the connection.
  const Case cases[] = {
      {"empty user id",
       [&] { h.http.queue("GET", "/api/auth/get-session", Reply::json(200, R"({"user":{"id":""}})")); },
       "Missing authenticated usage owner", false, false},
      {"numeric user id",
       [&] { h.http.queue("GET", "/api/auth/get-session", Reply::json(200, R"({"user":{"id":7}})")); },
       "Missing authenticated usage owner", false, false},
      {"refused session", [&] { h.http.queue("GET", "/api/auth/get-session", Reply::json(401, "{}")); },
       "Token validation failed: 401 Unauthorized", false, false},
      {"secret with CR LF",
       [&] {
         // In the raw string the line break is a JSON escape. Parsing turns it into real CR and LF
         // characters, and these are refused as a header value before a connection is opened.
         h.http.queue("POST", std::string(standin::kRealtimeSessionPath),
                      Reply::json(200, R"({"client_secret":"ek\r\nX-Evil: 1","reservationId":"r-crlf"})"));
       },
       "failed to parse header value", true, false},
      {"secret with NUL",
       [&] {
         h.http.queue("POST", std::string(standin::kRealtimeSessionPath),
                      Reply::json(200, R"({"client_secret":"ek\u0000x","reservationId":"r-nul"})"));
       },
       "failed to parse header value", true, false},
      {"a secret the service did not mint",
       [&] {
         // This secret is well formed, so it passes every local check and is turned down only by
         // the upgrade. That is why this case alone expects a TCP connection.
         h.http.queue("POST", std::string(standin::kRealtimeSessionPath), standin::realtime_session_reply("ek_forged", "r-401"));
       },
       "websocket_connect_failed: upgrade: the server answered 401 Unauthorized", true, true},
      {"another owner",
       [&] {
         // The reservation is first recorded for another user, so the start finds the id taken by
         // a different owner and stops before connecting.
         ASSERT_TRUE(reserve_usage(*h.outbox(), account::api_base_url(h.app->app().environment()), "someone-else", "r-taken").has_value());
         h.http.queue("POST", std::string(standin::kRealtimeSessionPath), standin::realtime_session_reply(h.secrets->mint(), "r-taken"));
       },
       "Usage reservation identity mismatch", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both counters grow over the cases, so they are read before each one and the differences are
    // compared.
    const auto mints = h.http.requests_to(standin::kRealtimeSessionPath).size();
    const auto accepts = h.realtime_server.tcp_accepts();
    c.arrange();
    auto a = h.start();
    ASSERT_FALSE(a.ok);
    EXPECT_TRUE(answer_error(a).starts_with(c.expected)) << answer_error(a);
    EXPECT_EQ(h.http.requests_to(standin::kRealtimeSessionPath).size() - mints, c.minted ? 1u : 0u);
    EXPECT_EQ(h.realtime_server.tcp_accepts() - accepts, c.connected ? 1u : 0u);
    EXPECT_TRUE(h.app->events().named("realtime:connected").empty());
    auto lock = h.state()->lock();
    ASSERT_TRUE(lock.has_value());
    EXPECT_FALSE((*lock)->active);
    EXPECT_FALSE((*lock)->writer.has_value());
    lock->unlock();
  }
  // A reservation stays behind with total 0 when the failure came after it was recorded.
  EXPECT_EQ(h.usage_row("r-crlf"), std::make_pair(std::string("user-demo"), std::int64_t{0}));
  // The failed start has left the other user's row as it was, with the owner unchanged.
  EXPECT_EQ(h.usage_row("r-taken"), std::make_pair(std::string("someone-else"), std::int64_t{0}));
  EXPECT_TRUE(h.start().ok);
}

// A realtime origin or certificate the connection cannot use fails the start after the mint.
TEST(RealtimeSession, AnUnusableRealtimeOriginOrCertificateFailsTheStart) {
  struct Case {
    const char* name;
    // Applied when the harness is built, which is why each case makes its own. The counts below
    // can then be absolute.
    std::function<void(Config&)> environment;
    const char* expected;
    bool connected;
  };
  const Case cases[] = {
      {"not a wss origin", [](Config& c) { c.realtime_url = "ws://127.0.0.1:1"; },
       "websocket_connect_failed: not a wss origin (the scheme must be wss)", false},
      {"untrusted certificate", [](Config& c) { c.ca_file.reset(); }, "websocket_connect_failed: tls handshake: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h(test::SessionOptions{.environment = c.environment});
    auto a = h.start();
    ASSERT_FALSE(a.ok);
    EXPECT_TRUE(answer_error(a).starts_with(c.expected)) << answer_error(a);
    // The mint comes before the origin is used, so a secret is requested even when the connection
    // cannot work.
    EXPECT_EQ(h.http.requests_to(standin::kRealtimeSessionPath).size(), 1u);
    EXPECT_EQ(h.realtime_server.tcp_accepts(), c.connected ? 1u : 0u);
    EXPECT_TRUE(h.app->events().named("realtime:connected").empty());
    auto lock = h.state()->lock();
    ASSERT_TRUE(lock.has_value());
    EXPECT_FALSE((*lock)->active);
  }
}

TEST(RealtimeSession, ABadContextIsRefusedBeforeAnyWork) {
  SessionHarness h;
  auto a = h.start(R"(,"context":{"mode":5})");
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(answer_error(a).starts_with("invalid args `context` for command `start_realtime_session`")) << answer_error(a);
  // No request at all was made, not even the account check: the arguments are decoded before the
  // start does anything else.
  EXPECT_TRUE(h.http.requests().empty());
  EXPECT_EQ(h.realtime_server.tcp_accepts(), 0u);
}

TEST(RealtimeSession, AMicrophoneThatCannotStartLeavesNoSessionAndTheNextStartWorks) {
  SessionHarness h;
  // The microphone is replaced by one without a device. It is opened after the connection is up,
  // so this failure comes later than those of the other tests and must also close the socket.
  auto broken = test::manual_microphone();
  broken.no_device = true;
  h.audio->use(std::make_shared<platform::audio::FakeAudioInput>(broken));
  auto a = h.start();
  EXPECT_EQ(answer_error(a), "mic_capture_start_failed");
  EXPECT_TRUE(h.app->events().named("realtime:connected").empty());
  {
    auto lock = h.state()->lock();
    EXPECT_FALSE((*lock)->active);
    EXPECT_FALSE((*lock)->writer.has_value());
    // Unlike a stop, this failure leaves the reservation in the record while the session is
    // inactive and has no writer.
    EXPECT_EQ((*lock)->usage_reservation, "res-standin-1");
  }
  // The session configuration was never sent.
  ASSERT_TRUE(h.realtime_server.wait_until([](const auto& c) { return !c.empty() && c[0].closed; }));
  // The connection is closed by now, so no late frame can arrive and an empty list is conclusive.
  EXPECT_TRUE(h.realtime_server.connections()[0].frames.empty());

  h.audio->use(std::make_shared<platform::audio::FakeAudioInput>(test::manual_microphone()));
  EXPECT_TRUE(h.start().ok);
}

TEST(RealtimeSession, APoisonedRecordAnswersThePoisonedText) {
  SessionHarness h;
  try {
    // The exception leaves the block while the lock is held, and the lock is poisoned as it is
    // released during unwinding. The variable exists only for that.
    auto lock = h.state()->lock();
    throw std::runtime_error("fails inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(answer_error(h.start()), kPoisonedLock);
  EXPECT_EQ(answer_error(h.stop()), kPoisonedLock);
  // The start fails on the poisoned lock before it reaches the mint, so no secret is requested for
  // a session that could not be recorded.
  EXPECT_TRUE(h.http.requests_to(standin::kRealtimeSessionPath).empty());
}

}  // namespace
}  // namespace vrix
