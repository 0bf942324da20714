// The Listen window's request and audio commands through the dispatcher, on a session record the test
// sets up by hand: a writer channel the test reads stands in for the connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "realtime/realtime_state.hpp"
#include "realtime/request_commands.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

using realtime::ListenRequest;
using realtime::RequestStatus;

// The text commands answer with once an exception has passed through a holder of the record's
// lock.
constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

// Fills the app's session record by hand and keeps the receiving end of its writer channel. A test
// calls a command through the dispatcher, then reads the record for the new state and drains the
// channel for the frames a connection would have sent.
class RequestCommands : public ::testing::Test {
 protected:
  // Leaves two requests to work on: "asked", which has no answer yet, and "done", answered and at
  // version 4. Some tests reach "done" by its index 1, so the order matters.
  RequestCommands() {
    state = app.app().state().get<realtime::RealtimeState>();
    auto& r = rec();
    r.active = true;
    r.writer = channel.first;
    r.instructions = "Be brief.";
    r.requests.requests = {
        ListenRequest{.id = "asked", .task_id = "asked", .question = "What is a mutex?"},
        ListenRequest{.id = "done",
                      .task_id = "done",
                      .question = "And a semaphore?",
                      .answer = "A counter of permits.",
                      .status = RequestStatus::answered,
                      .version = 4},
    };
  }

  // The lock is a temporary that is released when this returns. The commands lock the record
  // themselves, so a test that kept holding it would block its own next call.
  realtime::RealtimeRecord& rec() { return **state->lock(); }
  // The pointer leads into the vector of requests, and adding a request may move the elements.
  // Look the request up again after each command; nullptr means there is none with that id.
  const ListenRequest* request(std::string_view id) {
    for (const auto& q : rec().requests.requests)
      if (q.id == id) return &q;
    return nullptr;
  }
  // Empties the channel, so each call returns only the frames sent since the one before. A Close
  // carries no text and appears as "<close>".
  std::vector<std::string> frames() {
    std::vector<std::string> out;
    while (auto m = channel.second.try_recv()) out.push_back(m->is_close() ? std::string("<close>") : m->text);
    return out;
  }
  // Drains the channel just as frames() does, so use one or the other for a given step. Every
  // frame must be JSON, which "<close>" is not.
  std::vector<std::string> frame_types() {
    std::vector<std::string> out;
    for (const auto& f : frames()) out.push_back(json::Value::parse(f).value("type", std::string("?")));
    return out;
  }
  shell::CommandAnswer call(const std::string& command, const json::Value& args = json::Value::object()) {
    return app.invoke(command, json::write(args));
  }
  // The error text of a failed call, or "<ok>".
  std::string error(const std::string& command, const json::Value& args = json::Value::object()) {
    // A failure's text is itself a JSON string, so it is parsed to compare it without quotes and
    // escapes.
    auto a = call(command, args);
    return a.ok ? std::string("<ok>") : json::Value::parse(a.value.text).get<std::string>();
  }
  json::Value follow_up(const std::string& parent, const std::string& instruction) {
    return {{"parentId", parent}, {"instruction", instruction}};
  }
  // The argument is the total to reach, not the number to add: from the fixture's 2 requests, 199
  // adds filler-2 to filler-198.
  void add_requests(std::size_t until) {
    auto& r = rec();
    while (r.requests.requests.size() < until) {
      auto id = "filler-" + std::to_string(r.requests.requests.size());
      r.requests.requests.push_back(ListenRequest{.id = id, .task_id = id, .question = "q"});
    }
  }

  test::TestApp app;
  std::shared_ptr<realtime::RealtimeState> state;
  // As a member with an initialiser it exists before the constructor's body copies its sender into
  // the record.
  std::pair<realtime::WsSender, realtime::WsReceiver> channel = realtime::ws_channel();
};

TEST_F(RequestCommands, FollowUpInstructionsAreCheckedAfterTrimming) {
  struct Case {
    std::string instruction;
    std::string expected;
  };
  // The limit is 1,000 characters after trimming: the third case is 1,003 bytes long but trims to
  // exactly 1,000, while the fourth has 1,001 and nothing to trim.
  const std::vector<Case> cases = {
      {"   ", "invalid_follow_up"},
      {"", "invalid_follow_up"},
      {"  " + std::string(1'000, 'x') + "\t", "<ok>"},
      {std::string(1'001, 'x'), "invalid_follow_up"},
      // 1,000 characters of two bytes each: counted as characters, not bytes.
      {[] {
         std::string s;
         for (int i = 0; i < 1'000; ++i) s += "é";
         return s;
       }(),
       "<ok>"},
  };
  for (const auto& c : cases) {
    const auto before = rec().requests.requests.size();
    EXPECT_EQ(error("follow_up_listen_request", follow_up("done", c.instruction)), c.expected)
        << c.instruction.size() << " bytes";
    // A refused instruction must leave no record behind; an accepted one adds exactly one.
    EXPECT_EQ(rec().requests.requests.size(), before + (c.expected == "<ok>" ? 1 : 0));
  }
}

TEST_F(RequestCommands, AFollowUpIsSentAtOnceAndAnsweredAsItsRecord) {
  auto a = call("follow_up_listen_request", follow_up("done", "  Shorter, please. "));
  ASSERT_TRUE(a.ok) << a.value.text;
  auto made = json::Value::parse(a.value.text);
  EXPECT_EQ(made.at("question"), "Shorter, please.");
  EXPECT_EQ(made.at("parentId"), "done");
  EXPECT_EQ(made.at("status"), "generating");
  EXPECT_EQ(frame_types(), std::vector<std::string>{"response.create"});
  // The answer is only a copy for the window, so the test also looks up the stored request under
  // the id it was given.
  const auto* q = request(made.at("id").get<std::string>());
  ASSERT_NE(q, nullptr);
  ASSERT_TRUE(q->follow_up_source.has_value());
  // The follow-up carries its parent's question and answer with it, here those of "done".
  EXPECT_EQ(q->follow_up_source->at("parent_task"), "And a semaphore?");
  EXPECT_EQ(q->follow_up_source->at("parent_answer"), "A counter of permits.");
  EXPECT_FALSE(app.events().named("realtime:requests").empty());
}

TEST_F(RequestCommands, TheRequestLimitStopsFollowUpsAtTwoHundred) {
  // One below the limit: the next follow-up makes 200 and is accepted, the one after it is refused
  // and not stored.
  add_requests(199);
  EXPECT_EQ(error("follow_up_listen_request", follow_up("done", "One more")), "<ok>");
  ASSERT_EQ(rec().requests.requests.size(), 200u);
  EXPECT_EQ(error("follow_up_listen_request", follow_up("done", "And another")), "request_limit");
  EXPECT_EQ(rec().requests.requests.size(), 200u);
}

TEST_F(RequestCommands, AFollowUpNeedsAParentWithAnAnswer) {
  struct Case {
    RequestStatus status;
    std::string answer;
    std::string expected;
  };
  // Both conditions count. Text alone does not help while the status is available, queued or
  // generating, and a finished status does not help if the answer is blank. An incomplete parent
  // with partial text is enough.
  const std::vector<Case> cases = {
      {RequestStatus::available, "text", "answer_not_ready"},
      {RequestStatus::queued, "text", "answer_not_ready"},
      {RequestStatus::generating, "text", "answer_not_ready"},
      {RequestStatus::answered, "  \n", "answer_not_ready"},
      {RequestStatus::answered, "text", "<ok>"},
      {RequestStatus::incomplete, "partial text", "<ok>"},
      {RequestStatus::incomplete, "", "answer_not_ready"},
  };
  for (const auto& c : cases) {
    {
      auto& r = rec();
      // This reference ends with the block, before the command may add a request and move the
      // vector's elements.
      auto& parent = r.requests.requests[1];
      parent.status = c.status;
      parent.answer = c.answer;
      // Nothing in flight, so each accepted follow-up is sent by its own step.
      r.requests.in_flight_id.reset();
      // Cleared together with the in-flight id, as either one left over from an accepted case
      // could hold back the next.
      r.response_requested = false;
    }
    EXPECT_EQ(error("follow_up_listen_request", follow_up("done", "More")), c.expected)
        << realtime::request_status_text(c.status) << " '" << c.answer << "'";
  }
  // An unknown parent has its own error, distinct from a parent that is not ready.
  EXPECT_EQ(error("follow_up_listen_request", follow_up("nobody", "More")), "request_missing");
}

TEST_F(RequestCommands, PromotingAnAnsweredRequestLeavesIt) {
  // Promoting an answered request succeeds but does nothing: same version, same status and no
  // frame, so the answer is not generated a second time.
  EXPECT_EQ(error("promote_listen_request", {{"requestId", "done"}}), "<ok>");
  EXPECT_EQ(request("done")->version, 4u);
  EXPECT_EQ(request("done")->status, RequestStatus::answered);
  EXPECT_TRUE(frames().empty());

  EXPECT_EQ(error("promote_listen_request", {{"requestId", "asked"}}), "<ok>");
  EXPECT_EQ(request("asked")->status, RequestStatus::generating);
  EXPECT_EQ(frame_types(), std::vector<std::string>{"response.create"});
  EXPECT_EQ(error("promote_listen_request", {{"requestId", "missing"}}), "request_missing");
}

TEST_F(RequestCommands, AClosedWriterLeavesThePromotedRequestIncomplete) {
  channel.second.close();  // the writer task gone: every put is refused
  EXPECT_EQ(error("promote_listen_request", {{"requestId", "asked"}}), "sender_closed");
  // The request must not stay in generating when its frame could not be queued, since no response
  // would ever finish it.
  EXPECT_EQ(request("asked")->status, RequestStatus::incomplete);
}

TEST_F(RequestCommands, PausedOrInactiveSessionsRefuseRequestsAndDropAudio) {
  // An active session that is paused, then no session at all.
  for (bool paused : {true, false}) {
    {
      // One flag sets both fields: the first round is active and paused, the second neither.
      auto& r = rec();
      r.paused = paused;
      r.active = paused;
    }
    // The id does not exist either, yet the answer is "inactive" and not "request_missing": the
    // session is checked before the request is looked up.
    EXPECT_EQ(error("promote_listen_request", {{"requestId", "unknown"}}), "inactive");
    EXPECT_EQ(error("follow_up_listen_request", follow_up("done", "More")), "inactive");
    // Unlike the requests, audio is dropped without an error; only the empty channel shows that it
    // went nowhere.
    EXPECT_EQ(error("send_audio_chunk", {{"audioBase64", "AAAA"}}), "<ok>");
    EXPECT_TRUE(frames().empty());
  }
}

TEST_F(RequestCommands, AudioGoesOutAsReceivedOrFailsWithItsText) {
  EXPECT_EQ(error("send_audio_chunk", {{"audioBase64", "not base64 at all"}}), "<ok>");
  // The text is passed on without a base64 check. The comparison is with the exact frame, so the
  // order of its keys counts as well.
  EXPECT_EQ(frames(), std::vector<std::string>{R"({"audio":"not base64 at all","type":"input_audio_buffer.append"})"});

  channel.second.close();
  EXPECT_EQ(error("send_audio_chunk", {{"audioBase64", "AAAA"}}), "channel closed");

  // No writer at all differs from one whose channel is closed, and each has its own error text.
  rec().writer.reset();
  EXPECT_EQ(error("send_audio_chunk", {{"audioBase64", "AAAA"}}), "No active WebSocket");
}

TEST_F(RequestCommands, PauseCancelsARequestedResponseAndClearsTheBuffer) {
  ASSERT_EQ(error("promote_listen_request", {{"requestId", "asked"}}), "<ok>");
  (void)frames();
  rec().requests.bound_response_id = "resp-9";  // as the service's response.created binds it
  app.events().clear();
  // 130 segments are two more than the list of finished ids keeps, so the trimming can be seen
  // below.
  for (int i = 0; i < 130; ++i)
    rec().turn.segments.push_back(realtime::SpeechSegment{.item_id = "item-" + std::to_string(i)});

  EXPECT_EQ(error("pause_realtime_session"), "<ok>");
  // The response the service bound to the answer is named, though ending the generation unbinds it.
  EXPECT_EQ(frames(), (std::vector<std::string>{R"({"type":"response.cancel","response_id":"resp-9"})",
                                                R"({"type":"input_audio_buffer.clear"})"}));
  EXPECT_EQ(request("asked")->status, RequestStatus::incomplete);
  EXPECT_EQ(app.events().named("realtime:request-updated").size(), 1u);
  auto& turn = rec().turn;
  EXPECT_TRUE(turn.segments.empty());
  // Pausing moves the open segments' ids to the finished list, which keeps the newest 128: 130 -
  // 128 = 2, so item-0 and item-1 fall out and item-2 comes first.
  ASSERT_EQ(turn.finished_item_ids.size(), 128u);
  EXPECT_EQ(turn.finished_item_ids.front(), "item-2");
  EXPECT_EQ(turn.finished_item_ids.back(), "item-129");

  // A second pause has nothing to cancel.
  EXPECT_EQ(error("pause_realtime_session"), "<ok>");
  // The buffer is cleared on every pause, but a cancel is sent only if a response was requested.
  EXPECT_EQ(frame_types(), std::vector<std::string>{"input_audio_buffer.clear"});
  EXPECT_EQ(error("resume_realtime_session"), "<ok>");
  EXPECT_FALSE(rec().paused);
}

TEST_F(RequestCommands, PauseWorksWithoutASession) {
  // A default record has no writer, no requests and no active session. Pausing must still succeed
  // and set the flag.
  rec() = realtime::RealtimeRecord{};
  EXPECT_EQ(error("pause_realtime_session"), "<ok>");
  EXPECT_TRUE(rec().paused);
  auto list = call("get_listen_requests");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(list.value.text, "[]");
}

TEST_F(RequestCommands, ArgumentsAreCheckedBeforeAnyWork) {
  // One call lacks the argument and the other has a number where a string belongs. Both must fail
  // with a text that names the field.
  for (const auto& args : {json::Value::object(), json::Value{{"requestId", 5}}}) {
    auto a = call("promote_listen_request", args);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.value.text.find("requestId"), std::string::npos) << a.value.text;
  }
  auto a = call("follow_up_listen_request", {{"parentId", "done"}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.value.text.find("instruction"), std::string::npos) << a.value.text;
  // Covers the failed calls above as well: none of them put a frame on the channel.
  EXPECT_TRUE(frames().empty());
}

TEST_F(RequestCommands, APoisonedRecordAnswersEveryCommandWithItsText) {
  try {
    // The lock is still held when the exception leaves the block, and its release during unwinding
    // is what poisons the record. The handler is empty because only that effect is wanted.
    auto lock = state->lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  const std::vector<std::pair<std::string, json::Value>> calls = {
      {"get_listen_requests", json::Value::object()},
      {"promote_listen_request", {{"requestId", "asked"}}},
      {"follow_up_listen_request", follow_up("done", "More")},
      {"send_audio_chunk", {{"audioBase64", "AAAA"}}},
      {"pause_realtime_session", json::Value::object()},
      {"resume_realtime_session", json::Value::object()},
      {"get_recent_transcript", json::Value::object()},
  };
  // All calls run against the same poisoned record, so this also shows that no command, resume
  // included, clears the state for the next.
  for (const auto& [command, args] : calls) EXPECT_EQ(error(command, args), kPoisoned) << command;
}

}  // namespace
}  // namespace vrix
