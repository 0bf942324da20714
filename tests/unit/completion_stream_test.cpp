// The vision request body and the reader of streamed completions shared by the document
// transcription and the note summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "chat/summary_stream.hpp"
#include "chat/vision_request.hpp"

namespace vrix::chat {
namespace {

// Whether a conversation is passed decides the defaults. Without one the detail is low, the token
// limit is 800 and the capture time is left out, even though 7 is given here. With one the detail
// is auto, the limit is 3000, and the messages and capture time are included.
TEST(VisionRequest, DefaultsAndClampsTokensAndKeepsKeysSorted) {
  auto plain = build_vision_request("p", "data:image/png;base64,AA==", std::nullopt, std::nullopt, 7);
  ASSERT_TRUE(plain);
  EXPECT_EQ(json::write(*plain),
            R"({"detail":"low","imageData":"data:image/png;base64,AA==","maxTokens":800,"prompt":"p","temperature":0.3})");
  struct Case {
    std::optional<std::uint32_t> asked;
    std::uint32_t sent;
  };
  // Asked-for limits are held between 100 and 3000, so 0 becomes 100 and 5000 becomes 3000, while
  // values inside pass unchanged.
  for (Case c : {Case{0, 100}, Case{100, 100}, Case{2999, 2999}, Case{3000, 3000}, Case{5000, 3000}}) {
    auto body = build_vision_request("p", "x", c.asked, std::nullopt, std::nullopt);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["maxTokens"], c.sent) << *c.asked;
  }
  std::vector<ChatMessage> talk = {{"user", "hi"}, {"assistant", "yes"}, {"user", "and this?"}};
  auto with = build_vision_request("p", "x", std::nullopt, talk, 42);
  ASSERT_TRUE(with);
  EXPECT_EQ(json::write(*with),
            R"({"capturedAt":42,"detail":"auto","imageData":"x","maxTokens":3000,"messages":[{"content":"hi","role":"user"},)"
            R"({"content":"yes","role":"assistant"},{"content":"and this?","role":"user"}],"prompt":"p","temperature":0.3})");
}

// Refused are an empty conversation, more than 40 messages, one ending with the assistant, a role
// in the wrong letter case, and more than 20,000 characters in total. The last pair holds 10,000 +
// 10,001 characters. The accepted pair has exactly 20,000 characters but 20,001 bytes, because é
// takes two, which proves that characters are counted.
TEST(VisionRequest, AConversationOutsideTheLimitsIsRefused) {
  auto user = [](std::string content) { return ChatMessage{"user", std::move(content)}; };
  std::vector<ChatMessage> forty(40, user("a")), forty_one(41, user("a"));
  std::vector<std::vector<ChatMessage>> refused = {
      {}, forty_one, {user("a"), ChatMessage{"assistant", "b"}}, {ChatMessage{"User", "a"}}, {user(std::string(20'001, 'a'))},
      {user(std::string(10'000, 'a')), user(std::string(10'000, 'a') + "é")}};
  for (const auto& messages : refused) {
    auto r = build_vision_request("p", "x", std::nullopt, messages, std::nullopt);
    ASSERT_FALSE(r) << messages.size();
    EXPECT_EQ(r.error(), kInvalidVisionConversation);
  }
  // At the limits, in characters rather than bytes.
  for (const auto& messages : {forty, std::vector<ChatMessage>{user(std::string(9'999, 'a') + "é"), user(std::string(10'000, 'b'))}})
    EXPECT_TRUE(build_vision_request("p", "x", std::nullopt, messages, std::nullopt));
}

// Builds one streamed event line carrying a piece of content. The closing line feed matters, since
// the reader takes up a line only once it is complete.
std::string delta(std::string_view content) {
  return "data: " + json::write(json::Value{{"choices", json::Value::array({{{"delta", {{"content", std::string(content)}}}}})}}) + "\n";
}

// Input may be cut at any byte, so the reader must hold back an unfinished line until its line
// feed arrives. Lines it cannot use are skipped without ending the stream, and text after [DONE]
// is ignored.
TEST(CompletionStream, JoinsDeltasOfWholeLinesUpToTheEnd) {
  struct Case {
    std::string label;
    std::vector<std::string> pieces;
    std::string text;
    bool done;
  };
  const std::string e_acute = "\xC3\xA9";
  const std::string line = delta("caf" + e_acute);
  // Cutting here leaves the first piece ending in half a character. Decoding each piece separately
  // would turn both halves into replacement characters, so decoding has to wait for the whole
  // line.
  const std::size_t split = line.find('\xC3') + 1;  // between the two bytes of é
  const Case cases[] = {
      {"two deltas and the end", {delta("a") + "\n" + delta("b") + "data: [DONE]\n" + delta("after")}, "ab", true},
      {"no end line keeps the text", {delta("a"), delta("b")}, "ab", false},
      {"a character split between reads", {line.substr(0, split), line.substr(split)}, "caf" + e_acute, false},
      {"a last line without its line feed is dropped", {delta("a") + delta("b").substr(0, delta("b").size() - 1)}, "a", false},
      {"white space round a line", {"  \t" + delta("x").substr(0, delta("x").size() - 1) + " \r\n"}, "x", false},
      {"lines that are no data, bad JSON, other shapes",
       {": comment\nevent: x\ndata:{}\ndata: {nope\ndata: {\"choices\":[]}\ndata: {\"choices\":[{\"delta\":{\"content\":5}}]}\n"
        "data: [1]\n" + delta("ok")},
       "ok", false},
      {"bytes that are not UTF-8 become U+FFFD", {"data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF\"}}]}\n"}, "a\xEF\xBF\xBD", false},
      {"an empty stream", {}, "", false},
  };
  for (const auto& c : cases) {
    // Text and the done flag build up over the pushes, so each case needs a new stream.
    CompletionStream stream;
    for (const auto& p : c.pieces) stream.push(p);
    EXPECT_EQ(stream.text(), c.text) << c.label;
    EXPECT_EQ(stream.done(), c.done) << c.label;
  }
}

}  // namespace
}  // namespace vrix::chat
