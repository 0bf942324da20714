// The error text of a refused service reply.
#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"
#include "chat/chat_api_error.hpp"

namespace vrix::chat {
namespace {

// A string code in the JSON body comes first, then the x-error-code header, whose name matches in
// any letter case. With a code the text is short: the code, the JSON message if there is one, and
// the status. Without a usable code the fallback shows the status and the body, decoded by the
// charset of the Content-Type header, or as UTF-8 when that is absent or unknown.
TEST(ChatApiError, CodesMessagesAndBodiesGiveTheirTexts) {
  struct Case {
    const char* name;
    int status;
    http::Headers headers;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"code and message", 403, {}, R"({"code":"C","message":"M"})", "C: M (403 Forbidden)"},
      {"header code, body not JSON", 400, {{"X-Error-Code", "H"}}, "oops", "H (400 Bad Request)"},
      {"the JSON code wins over the header", 429, {{"x-error-code", "H"}}, R"({"code":"C"})", "C (429 Too Many Requests)"},
      {"a message without a code is not used", 500, {}, R"({"message":"M"})",
       "Chat API error: 500 Internal Server Error \u2014 {\"message\":\"M\"}"},
      {"a numeric code is ignored", 400, {}, R"({"code":42,"message":"M"})",
       "Chat API error: 400 Bad Request \u2014 {\"code\":42,\"message\":\"M\"}"},
      {"a header with a byte above 0x7E is ignored", 401, {{"x-error-code", "H\xC3\xA9"}}, "",
       "Chat API error: 401 Unauthorized \u2014 "},
      {"a header with a tab counts", 401, {{"x-error-code", "H\tI"}}, "", "H\tI (401 Unauthorized)"},
      {"the first of two headers counts", 401, {{"x-error-code", "A"}, {"X-ERROR-CODE", "B"}}, "", "A (401 Unauthorized)"},
      {"an empty body", 502, {}, "", "Chat API error: 502 Bad Gateway \u2014 "},
      {"a status without a reason phrase", 599, {}, "x", "Chat API error: 599 <unknown status code> \u2014 x"},
      {"JSON that is not an object", 400, {{"x-error-code", "H"}}, R"(["code"])", "H (400 Bad Request)"},
      {"undecodable bytes are replaced", 500, {}, "a\xFFz", "Chat API error: 500 Internal Server Error \u2014 a\uFFFDz"},
      {"a Latin-1 body", 500, {{"Content-Type", "text/plain; charset=ISO-8859-1"}}, "caf\xE9",
       "Chat API error: 500 Internal Server Error \u2014 caf\u00e9"},
      {"a quoted charset", 500, {{"content-type", "text/plain;charset=\"windows-1252\""}}, "\x80",
       "Chat API error: 500 Internal Server Error \u2014 \u20ac"},
      {"an unknown charset reads as UTF-8", 500, {{"Content-Type", "text/plain; charset=x-nothing"}}, "caf\xC3\xA9",
       "Chat API error: 500 Internal Server Error \u2014 caf\u00e9"},
  };
  // The case name is printed on failure because several cases share the same status.
  for (const auto& c : cases) EXPECT_EQ(chat_api_error_text(c.status, c.headers, c.body), c.expected) << c.name;
}

// The limit counts characters after decoding, not bytes, so a long body in a multi-byte script
// shows as many characters as an ASCII one and never ends in half a sequence.
TEST(ChatApiError, TheBodyIsCutAtFiveHundredCharactersNeverInsideOne) {
  std::string body;
  // Each round adds a two-byte and a four-byte character, so 300 rounds make 600 characters in
  // 1800 bytes, well past the limit.
  for (int i = 0; i < 300; ++i) body += "\u00e9\xF0\x9F\x98\x80";  // 600 characters of two and four bytes
  auto text = map_chat_api_error(http::Response{500, {}, body});
  const std::string prefix = "Chat API error: 500 Internal Server Error \u2014 ";
  ASSERT_TRUE(text.starts_with(prefix));
  auto shown = std::string_view(text).substr(prefix.size());
  EXPECT_EQ(text::scalar_count(shown), 500u);
  // 500 characters are 250 pairs of 2 + 4 bytes, so exactly the first 1500 bytes must remain.
  EXPECT_EQ(shown, std::string_view(body).substr(0, 250 * (2 + 4)));
}

}  // namespace
}  // namespace vrix::chat
