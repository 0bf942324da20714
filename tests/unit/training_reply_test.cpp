// The practice commands' reading of a completion stream, byte by byte, whatever the pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "training/practice_request.hpp"
#include "training/prompts.hpp"

namespace vrix::training {
namespace {

// The text goes into the JSON as it stands, with no escaping, so a caller may pass only characters
// that need none: no quote, backslash or control character. The line feed at the end completes the
// line, so results joined with + form a valid stream.
std::string delta(const std::string& text) { return R"(data: {"choices":[{"delta":{"content":")" + text + R"("},"finish_reason":null}]})" "\n"; }
const std::string kDone = "data: [DONE]\n";

// Feeds the pieces in order and stops at the first one the reader refuses. The refusal itself is
// dropped here; the outcome comes from finish(), which therefore has to report a fault met earlier
// in feed(). finish() is called on an rvalue, so the reader is used up by it and each call needs a
// new one.
Result<std::string> read(const std::vector<std::string>& pieces) {
  TrainingReplyReader reader;
  for (const auto& p : pieces)
    if (!reader.feed(p)) break;
  return std::move(reader).finish();
}

// The size rows sit on both sides of two limits. Text is summed over the deltas: 16,000 + 16,000
// bytes pass and 16,000 + 16,001 fail. A line is measured without its line feed: the colon and
// 65,535 letters make 65,536 bytes and pass, and one more letter fails. Comment lines count
// towards the line limit too, although they add no text.
TEST(TrainingReply, StreamsAreReadLineByLine) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;  // the text, or the code of the fault
    bool ok;
  } cases[] = {
      {"deltas then the end", {delta("Hel"), delta("lo"), kDone}, "Hello", true},
      {"no blank after data:, blanks before it, CRLF",
       {R"(data:{"choices":[{"delta":{"content":"a"}}]})" "\r\n", "  " + delta("b"), kDone}, "ab", true},
      {"comments, event names and blank lines", {": keep-alive\n", "event: message\n", "\n", delta("x"), "\r\n", kDone}, "x", true},
      {"an empty reply", {kDone}, "", true},
      {"the usage event adds nothing", {delta("x"), R"(data: {"choices":[],"usage":{"total_tokens":3}})" "\n", kDone}, "x", true},
      {"a null finish", {R"(data: {"choices":[{"delta":{"content":"x"},"finish_reason":null}]})" "\n", kDone}, "x", true},
      {"the end without its line feed", {delta("x"), "data: [DONE]"}, "training_incomplete_reply", false},
      {"a stream that stops", {delta("x")}, "training_incomplete_reply", false},
      {"data: with nothing", {"data:\n", kDone}, "training_invalid_reply", false},
      {"a payload that is not JSON", {"data: {oops\n", kDone}, "training_invalid_reply", false},
      {"finish length", {R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})" "\n", kDone}, "training_incomplete_reply", false},
      {"finish content_filter", {R"(data: {"choices":[{"finish_reason":"content_filter"}]})" "\n", kDone}, "training_incomplete_reply", false},
      {"an error member, even null", {R"(data: {"error":null})" "\n", kDone}, "training_invalid_reply", false},
      {"a line that is not UTF-8", {"data: \xC3\x28\n", kDone}, "training_invalid_reply", false},
      {"32,000 bytes of text", {delta(std::string(16'000, 'a')), delta(std::string(16'000, 'b')), kDone}, std::string(16'000, 'a') + std::string(16'000, 'b'), true},
      {"32,001 bytes of text", {delta(std::string(16'000, 'a')), delta(std::string(16'001, 'b')), kDone}, "training_invalid_reply", false},
      {"a line of 65,536 bytes", {":" + std::string(65'535, 'c') + "\n", kDone}, "", true},
      {"a line of 65,537 bytes", {":" + std::string(65'536, 'c') + "\n", kDone}, "training_invalid_reply", false},
      {"bytes after the end are never read", {delta("x") + kDone + "data: \xFF\xFF\n" + std::string(70'000, 'z')}, "x", true},
      {"the first failing line decides", {"data: {oops\n", R"(data: {"error":1})" "\n"}, "training_invalid_reply", false},
  };
  for (const auto& c : cases) {
    auto whole = read(c.pieces);
    // The same bytes one at a time give the same outcome.
    std::vector<std::string> bytes;
    // Single bytes put a piece boundary inside every CRLF pair, every "data:" prefix and every
    // multi-byte sequence, so the reader must carry its state across feeds.
    for (const auto& p : c.pieces)
      for (char ch : p) bytes.emplace_back(1, ch);
    auto split = read(bytes);
    for (const auto* r : {&whole, &split}) {
      // The assertion leaves the test on a mismatch, so the next line calls value() only on a
      // success and error() only on a fault.
      ASSERT_EQ(r->has_value(), c.ok) << c.name;
      EXPECT_EQ(c.ok ? r->value() : r->error(), c.expected) << c.name;
    }
  }
}

// The object form needs exactly one known member whose value is null: a value of 1, a second
// member or an empty object is refused. Names are case-sensitive, and the error repeats the
// refused name.
TEST(TrainingKindValue, TheStringAndTheUnitObjectFormsOnly) {
  EXPECT_EQ(training_kind_from_value(json::Value("interview")).value(), TrainingKind::interview);
  EXPECT_EQ(training_kind_from_value(json::Value{{"meeting", nullptr}}).value(), TrainingKind::meeting);
  for (const json::Value& bad : {json::Value("Interview"), json::Value{{"meeting", 1}}, json::Value::object(),
                                 json::Value{{"meeting", nullptr}, {"interview", nullptr}}, json::Value(1), json::Value()})
    EXPECT_FALSE(training_kind_from_value(bad).has_value()) << bad.dump();
  EXPECT_EQ(training_kind_from_value(json::Value("Interview")).error(), "unknown variant `Interview`, expected `interview` or `meeting`");
}

TEST(PracticePrompts, KeepTheirLineStructure) {
  // Counts line feeds plus one, so ten lines mean nine line feeds. A trailing line feed would
  // count as one more line, which is why the last character is checked separately below.
  auto lines = [](std::string_view text) { return std::count(text.begin(), text.end(), '\n') + 1; };
  // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and pass as
  // ASCII.
  auto ascii = [](std::string_view text) { return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }); };
  EXPECT_EQ(lines(prep_sheet_prompt()), 10);
  EXPECT_TRUE(ascii(prep_sheet_prompt()));
  EXPECT_EQ(lines(practice_review_prompt()), 11);
  for (bool review : {false, true}) {
    const std::string prompt = training_turn_prompt(review);
    EXPECT_TRUE(ascii(prompt));
    EXPECT_EQ(lines(prompt), 9) << "seven head lines, the turn's line, the tail after its line feed";
    EXPECT_NE(prompt.back(), '\n');
  }
  EXPECT_NE(prep_sheet_prompt().back(), '\n');
  EXPECT_NE(practice_review_prompt().back(), '\n');
  EXPECT_NE(training_turn_prompt(false), training_turn_prompt(true));
}

}  // namespace
}  // namespace vrix::training
