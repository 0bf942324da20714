// Questions about a screen image through the dispatcher against the stand-in service: the request,
// the log lines that describe it, and the limits of each wait.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/base64.hpp"
#include "chat_harness.hpp"

namespace vrix::chat {
namespace {

using namespace std::chrono_literals;
using standin::Reply;
using test::ChatHarness;
using test::with_token;

// Runs the stream_vision_chat command through a whole test app and compares what it leaves behind:
// the command's answer, the events and chunks sent to the window, the request the server saw and
// the "[vision]" log lines. Each test builds its own harness, with short limits or a queued reply
// where the case needs them, then invokes the command and reads the records once it has returned.
const std::string kImage = "data:image/png;base64," + base64::encode(std::string_view("not really a png"));

// Keeps the lines in the order they were logged. Callers compare the whole list, so an extra,
// missing or reordered "[vision]" line fails them.
std::vector<std::string> vision_lines(const test::CapturedLog& log) {
  std::vector<std::string> out;
  for (const auto& m : log.messages("app_lib"))
    if (m.starts_with("[vision]")) out.push_back(m);
  return out;
}

TEST(VisionChat, AnAnswerIsStreamedAndItsStepsAreLogged) {
  ChatHarness h;
  auto answer = h.app->invoke("stream_vision_chat", with_token({{"prompt", "What is on screen?"}, {"imageData", kImage}}), "input");
  ASSERT_TRUE(answer.ok) << test::answer_error(answer);
  EXPECT_FALSE(h.chunks().empty());
  auto ends = h.sent("text-chat-end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].target, "input");
  EXPECT_EQ(ends[0].payload["model"], nullptr);
  // The 16 bytes are the decoded length of "not really a png", not the longer base64 text. Those
  // bytes are no real picture, hence "unreadable image", and the request is sent all the same.
  EXPECT_EQ(vision_lines(*h.captured),
            (std::vector<std::string>{"[vision] request started structured=false image: header=data:image/png;base64 bytes=16 unreadable image",
                                      "[vision] response status=200", "[vision] stream finished success=true"}));
  auto sent = h.server.requests_to(chat::kVisionPath);
  ASSERT_EQ(sent.size(), 1u);
  // The command was given only the prompt and the image; detail, maxTokens and temperature are the
  // values filled in when the caller leaves them out.
  EXPECT_EQ(sent[0].body, json::write(json::Value{{"detail", "low"}, {"imageData", kImage}, {"maxTokens", 800},
                                                  {"prompt", "What is on screen?"}, {"temperature", 0.3}}));
  std::vector<std::string> names;
  // These three are left out of the comparison; the remaining names must match exactly and in this
  // order.
  for (const auto& n : sent[0].header_names())
    if (n != "host" && n != "accept" && n != "content-length") names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"authorization", "x-app-client", "content-type"}));
}

TEST(VisionChat, ARefusedReplyAnswersTheMappedText) {
  ChatHarness h;
  h.queue(chat::kVisionPath, Reply::json(500, R"({"code":"VISION_DOWN","message":"try later"})"));
  auto answer = h.app->invoke("stream_vision_chat", with_token({{"prompt", "p"}, {"imageData", "plain"}}));
  // The text joins the code and message of the JSON body with the HTTP status.
  EXPECT_EQ(test::answer_error(answer), "VISION_DOWN: try later (500 Internal Server Error)");
  // "plain" has no data URL header, so the log gives its length of 5 instead of a type and byte
  // count. The image is still sent, as the logged response status shows.
  EXPECT_EQ(vision_lines(*h.captured),
            (std::vector<std::string>{"[vision] request started structured=false image: not a data URL, len=5",
                                      "[vision] response status=500", "[vision] stream finished success=false"}));
  // A failed answer is told by the command's result alone; no end event follows it.
  EXPECT_TRUE(h.app->events().named("text-chat-end").empty());
}

TEST(VisionChat, NoHeadInTimeEndsWithItsOwnText) {
  // Only the wait for the response head is shortened, so the stalled reply must run into that
  // limit and its own error text.
  ChatHarness h(ChatLimits{.vision_head = 300ms});
  Reply silent;
  silent.stall = true;
  h.queue(chat::kVisionPath, silent);
  auto answer = h.app->invoke("stream_vision_chat", with_token({{"prompt", "p"}, {"imageData", kImage}}));
  EXPECT_EQ(test::answer_error(answer), "Vision request timed out: no response from the server");
  EXPECT_EQ(h.captured->count("WARN", "[vision] no response headers within the first-chunk limit", "app_lib"), 1u);
}

TEST(VisionChat, ARefusedConnectionIsLoggedAsAConnectFailure) {
  // Nothing listens on port 1, so the failure comes before any HTTP exchange and the log must say
  // connect, not timeout.
  ChatHarness h{{}, {}, "http://127.0.0.1:1"};
  auto answer = h.app->invoke("stream_vision_chat", with_token({{"prompt", "p"}, {"imageData", kImage}}));
  EXPECT_TRUE(test::answer_error(answer).starts_with("error sending request for url (http://127.0.0.1:1/api/ai/openai/vision)"))
      << test::answer_error(answer);
  EXPECT_EQ(h.captured->count("WARN", "[vision] request failed timeout=false connect=true", "app_lib"), 1u);
}

TEST(VisionChat, TheStreamHasAFirstChunkAndAnIdleLimit) {
  // Both limits are one second, so the "1s" in the error cannot tell which one ran out. The chunk
  // sent with no delay settles it: the first-chunk limit was met, and the idle limit ended the
  // stream.
  ChatHarness h(ChatLimits{.vision_first_chunk = 1000ms, .vision_idle = 1000ms});
  Reply quiet;
  quiet.headers.emplace_back("Content-Type", "text/event-stream");
  quiet.chunks.push_back(standin::Chunk{0ms, standin::openai_delta_line("one"), true});
  h.queue(chat::kVisionPath, quiet);
  auto answer = h.app->invoke("stream_vision_chat", with_token({{"prompt", "p"}, {"imageData", kImage}}));
  EXPECT_EQ(test::answer_error(answer), "Response timed out: no data received for 1s");
  // Text that arrived before the timeout has already been passed on and is not taken back.
  EXPECT_EQ(h.chunks(), std::vector<std::string>{"one"});
  EXPECT_EQ(h.captured->count("INFO", "[vision] stream finished success=false", "app_lib"), 1u);
}

TEST(VisionChat, InvalidConversationsAndArgumentsSendAndLogNothing) {
  ChatHarness h;
  // A conversation whose last turn is the assistant's leaves no question to answer and is refused.
  const json::Value assistant_last = json::Value::array({json::Value{{"role", "assistant"}, {"content", "x"}}});
  EXPECT_EQ(test::answer_error(h.app->invoke("stream_vision_chat",
                                             with_token({{"prompt", "p"}, {"imageData", kImage}, {"messages", assistant_last}, {"capturedAt", 5}}))),
            "Invalid Vision conversation");
  // Each row breaks one argument: a string where a number belongs, a negative time, a missing
  // prompt. Only the start of the error is compared, up to the detail that follows the colon.
  const std::pair<json::Value, std::string> bad[] = {
      {{{"prompt", "p"}, {"imageData", kImage}, {"maxTokens", "800"}}, "invalid args `maxTokens` for command `stream_vision_chat`: "},
      {{{"prompt", "p"}, {"imageData", kImage}, {"capturedAt", -1}}, "invalid args `capturedAt` for command `stream_vision_chat`: "},
      {{{"imageData", kImage}}, "invalid args `prompt` for command `stream_vision_chat`: "},
  };
  for (const auto& [args, prefix] : bad) {
    auto error = test::answer_error(h.app->invoke("stream_vision_chat", with_token(args)));
    EXPECT_TRUE(error.starts_with(prefix)) << error;
  }
  // All four calls went through the same harness, so these two checks cover every one of them.
  EXPECT_TRUE(h.server.requests().empty());
  EXPECT_TRUE(vision_lines(*h.captured).empty());
}

}  // namespace
}  // namespace vrix::chat
