// The vision request's body and the log's description of the image.
#include <gtest/gtest.h>

#include <string>

#include "base/base64.hpp"
#include "capture/frame_pipeline.hpp"
#include "chat/vision_request.hpp"

namespace vrix::chat {
namespace {

// Builds n messages of chars_each letters, all from the assistant except the last, which gets
// last_role. With n = 0 there is no last message to change, and the list stays empty. The total
// length is n × chars_each, so 4 messages of 5,000 reach 20,000 characters.
std::vector<ChatMessage> conversation(std::size_t n, std::string last_role = "user", std::size_t chars_each = 1) {
  std::vector<ChatMessage> out(n, ChatMessage{"assistant", std::string(chars_each, 'x')});
  if (!out.empty()) out.back().role = std::move(last_role);
  return out;
}

// Without messages the request asks for low detail and 800 tokens, and a given capture time is
// left out. With messages it asks for automatic detail and 3,000 tokens, and includes the capture
// time if there is one. An explicit token count is kept within 100 to 3,000, so 0 becomes 100 and
// 5,000 becomes 3,000.
TEST(VisionRequest, BodiesAreWrittenWithTheirDefaultsAndLimits) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> max_tokens;
    std::optional<std::vector<ChatMessage>> messages;
    std::optional<std::uint64_t> captured_at;
    // Compared as one string, so the order of the members counts as well as their values; they are
    // written alphabetically.
    std::string body;
  } cases[] = {
      {"a single question", std::nullopt, std::nullopt, 17,
       R"({"detail":"low","imageData":"data:x","maxTokens":800,"prompt":"What is this?","temperature":0.3})"},
      {"a conversation", std::nullopt, std::vector<ChatMessage>{{"user", "Hi"}}, 17,
       R"({"capturedAt":17,"detail":"auto","imageData":"data:x","maxTokens":3000,"messages":[{"content":"Hi","role":"user"}],"prompt":"What is this?","temperature":0.3})"},
      {"a conversation without a capture time", 150, std::vector<ChatMessage>{{"user", "Hi"}}, std::nullopt,
       R"({"detail":"auto","imageData":"data:x","maxTokens":150,"messages":[{"content":"Hi","role":"user"}],"prompt":"What is this?","temperature":0.3})"},
      {"0 tokens", 0, std::nullopt, std::nullopt, R"({"detail":"low","imageData":"data:x","maxTokens":100,"prompt":"What is this?","temperature":0.3})"},
      {"100 tokens", 100, std::nullopt, std::nullopt, R"({"detail":"low","imageData":"data:x","maxTokens":100,"prompt":"What is this?","temperature":0.3})"},
      {"2999 tokens", 2999, std::nullopt, std::nullopt, R"({"detail":"low","imageData":"data:x","maxTokens":2999,"prompt":"What is this?","temperature":0.3})"},
      {"5000 tokens", 5000, std::nullopt, std::nullopt, R"({"detail":"low","imageData":"data:x","maxTokens":3000,"prompt":"What is this?","temperature":0.3})"},
  };
  for (const auto& c : cases) {
    auto body = build_vision_request("What is this?", "data:x", c.max_tokens, c.messages, c.captured_at);
    // Stops here on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(json::write(*body), c.body) << c.name;
  }
}

// Accepted are 1 to 40 messages with at most 20,000 characters in all and a last role of exactly
// "user", in lower case. Both upper limits are tried at the last accepted value and one past it.
TEST(VisionRequest, ConversationsOutsideTheLimitsAreRefused) {
  struct Case {
    const char* name;
    std::vector<ChatMessage> messages;
    bool accepted;
  } cases[] = {
      {"40 messages", conversation(40), true},
      {"20,000 characters", conversation(4, "user", 5000), true},
      {"empty", {}, false},
      {"41 messages", conversation(41), false},
      {"the assistant last", conversation(2, "assistant"), false},
      {"\"User\" last", conversation(2, "User"), false},
      {"20,001 characters", [] {
         // Four times 5,000 is exactly the limit, so a single extra character in one message is
         // enough to cross it: the sum over all messages counts, not the longest one.
         auto m = conversation(4, "user", 5000);
         m[0].content += "\u00e9";  // one more character of two bytes
         return m;
       }(), false},
  };
  for (const auto& c : cases) {
    auto body = build_vision_request("p", "data:x", std::nullopt, c.messages, std::nullopt);
    EXPECT_EQ(body.has_value(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(body.error(), "Invalid Vision conversation") << c.name;
    }
  }
}

// Writes the 33 bytes that open a PNG file: the 8-byte signature, then the IHDR chunk with its
// length, name, 13 bytes of data and checksum. The checksum is just zeros and no pixel data
// follows, so a reader that checks either would refuse it.
std::string png_header(std::uint32_t w, std::uint32_t h) {
  std::string b = "\x89PNG\r\n\x1A\n";
  // The explicit length keeps the leading zero bytes; built from the bare literal, the string
  // would end at the first one.
  b += std::string("\0\0\0\x0D", 4) + "IHDR";
  // PNG stores numbers with the highest byte first: 1280 becomes the bytes 00 00 05 00.
  for (std::uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  b += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');  // depth, colour type, methods, CRC
  return b;
}

std::string data_url(std::string_view header, std::string_view bytes) { return std::string(header) + "," + base64::encode(bytes); }

TEST(VisionRequest, TheImageIsDescribedFromItsHeaderAlone) {
  // Four bytes for each pixel, as RGBA needs.
  capture::RgbaImage picture{1280, 720, std::vector<std::uint8_t>(1280 * 720 * 4, 90)};
  auto jpeg = capture::encode_jpeg(picture);
  ASSERT_TRUE(jpeg);
  const std::string baseline(jpeg->begin(), jpeg->end());
  // The same header with the progressive frame marker.
  std::string progressive = baseline;
  // FF C0 starts the baseline frame header and FF C2 the progressive one. Both keep height and
  // width in the same place, so changing one byte is enough here; the image data behind it stays
  // baseline.
  auto sof = progressive.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  progressive[sof + 1] = '\xC2';
  const std::string png = png_header(1280, 720);

  // The truncated inputs stop just before a needed size. 20 bytes of PNG are signature, chunk
  // length, name and width, without the height. The JPEG keeps 5 bytes from the frame marker on:
  // marker, length and sample precision, but neither dimension.
  struct Case {
    const char* name;
    std::string image_data;
    // "len" counts the characters of the whole input, 25 for the invalid base64 case, while
    // "bytes" counts the decoded data. A header longer than 100 characters is cut to 100.
    std::string described;
  } cases[] = {
      {"no comma", "abc", "not a data URL, len=3"},
      {"not base64", "data:image/png;base64,@@@", "header=data:image/png;base64 invalid base64, len=25"},
      {"a PNG", data_url("data:image/png;base64", png), fmt::format("header=data:image/png;base64 bytes={} size=1280x720", png.size())},
      {"a baseline JPEG", data_url("data:image/jpeg;base64", baseline),
       fmt::format("header=data:image/jpeg;base64 bytes={} size=1280x720", baseline.size())},
      {"a progressive JPEG", data_url("data:image/jpeg;base64", progressive),
       fmt::format("header=data:image/jpeg;base64 bytes={} size=1280x720", progressive.size())},
      {"a truncated PNG", data_url("data:image/png;base64", png.substr(0, 20)), "header=data:image/png;base64 bytes=20 unreadable image"},
      {"a truncated JPEG", data_url("data:image/jpeg;base64", baseline.substr(0, sof + 5)),
       fmt::format("header=data:image/jpeg;base64 bytes={} unreadable image", sof + 5)},
      {"other bytes", data_url("data:text/plain;base64", "hello"), "header=data:text/plain;base64 bytes=5 unreadable image"},
      {"a long header is cut", std::string(150, 'h') + "," + base64::encode(std::string_view("hello")),
       "header=" + std::string(100, 'h') + " bytes=5 unreadable image"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_image_data(c.image_data), c.described) << c.name;
}

}  // namespace
}  // namespace vrix::chat
