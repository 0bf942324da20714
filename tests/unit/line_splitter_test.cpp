// The byte-level line splitter of streamed bodies: lines cut at each line feed however the pieces
// fall, the cap on unconsumed bytes, and the UTF-8 check of whole lines.
#include "base/line_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrix {
namespace {

struct Split {
  std::vector<std::string> lines;
  std::vector<bool> utf8;
  std::size_t left = 0;
};

Split split(const std::vector<std::string>& pieces, std::size_t cap = 1'000) {
  LineSplitter s(cap);
  Split out;
  for (const auto& p : pieces) {
    EXPECT_EQ(s.push(p), LineSplitter::Push::ok);
    while (auto line = s.next()) {
      out.lines.push_back(line->text);
      out.utf8.push_back(line->utf8);
    }
  }
  out.left = s.buffered();
  return out;
}

TEST(LineSplitter, GivesTheSameLinesWhereverTheBodyIsCut) {
  // A character of two, three and four bytes, an empty line, a CR before a LF and an unfinished tail.
  const std::string body = "data: {\"d\":\"é€😀\"}\n\n\r\nid: 7\ntail";
  const auto whole = split({body});
  ASSERT_EQ(whole.lines, (std::vector<std::string>{"data: {\"d\":\"é€😀\"}", "", "\r", "id: 7"}));
  EXPECT_EQ(whole.utf8, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(whole.left, 4u);
  for (std::size_t a = 0; a <= body.size(); ++a) {
    for (std::size_t b = a; b <= body.size(); ++b) {
      const auto cut = split({body.substr(0, a), body.substr(a, b - a), body.substr(b)});
      ASSERT_EQ(cut.lines, whole.lines) << a << " " << b;
      ASSERT_EQ(cut.utf8, whole.utf8) << a << " " << b;
      ASSERT_EQ(cut.left, whole.left) << a << " " << b;
    }
  }
}

TEST(LineSplitter, ChecksWholeLinesAsUtf8) {
  struct Case {
    std::string line;
    bool utf8;
  } cases[] = {
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {"caf\xC3", false},                // cut short
      {"\xC0\xAF", false},               // overlong
      {"\xE0\x80\xAF", false},           // overlong
      {"\xED\xA0\x80", false},           // a surrogate
      {"\xF4\x90\x80\x80", false},       // past U+10FFFF
      {"\xFF", false},
      {"\x80", false},
  };
  for (const auto& c : cases) {
    const auto out = split({c.line + "\n"});
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.utf8[0], c.utf8) << c.line;
  }
}

TEST(LineSplitter, RefusesAPieceThatPassesTheCapBeforeCuttingLines) {
  using enum LineSplitter::Push;
  LineSplitter s(10);
  EXPECT_EQ(s.push("abcd\nefgh"), ok);  // 9 bytes held, even though a line is complete
  EXPECT_EQ(s.push("\n"), ok);          // exactly 10
  EXPECT_EQ(LineSplitter(10).push("0123456789a"), buffer_full);
  ASSERT_EQ(s.next()->text, "abcd");
  EXPECT_EQ(s.buffered(), 5u);
  EXPECT_EQ(s.push("12345"), ok);       // 10 again once the line was taken
  EXPECT_EQ(s.push("6"), buffer_full);  // 11: refused, nothing kept of it
  EXPECT_EQ(s.buffered(), 10u);
  EXPECT_EQ(s.next()->text, "efgh");
  EXPECT_FALSE(s.next().has_value());
  EXPECT_EQ(s.buffered(), 5u);
}

TEST(LineSplitter, CapsEachLineWhetherCompleteOrStillArriving) {
  using enum LineSplitter::Push;
  struct Case {
    std::vector<std::string> pieces;
    LineSplitter::Push last;
  } cases[] = {
      {{"1234\n1234\n"}, ok},
      {{"12", "34", "\n12", "34"}, ok},
      {{"12345\n"}, line_too_long},           // complete, inside one piece
      {{"1234\n12", "3", "45"}, line_too_long},  // still arriving, over three pieces
      {{"1234\n", "\n", "12345"}, line_too_long},
  };
  for (const auto& c : cases) {
    LineSplitter s(1'000, 4);
    LineSplitter::Push last = ok;
    for (const auto& p : c.pieces)
      if ((last = s.push(p)) != ok) break;
    EXPECT_EQ(last, c.last) << c.pieces.front();
  }
}

TEST(LineSplitter, TheDropPolicySkipsAnOverLongLineWholeAndReadsOn) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    std::size_t dropped;
  } cases[] = {
      {{"1234\n12345\nab\n"}, {"1234", "ab"}, 1},
      {{"12", "34", "5", "67\nab\n"}, {"ab"}, 1},              // the start of the line was already buffered
      {{"1234\n12", "3456", "78", "9\n", "cd\n"}, {"1234", "cd"}, 1},
      {{"123456\n", "7890123\n", "ok\n"}, {"ok"}, 2},
      {{"12345"}, {}, 1},                                       // still arriving, and already too long
  };
  for (const auto& c : cases) {
    LineSplitter s(1'000, 4, LineSplitter::OverLong::drop);
    std::vector<std::string> lines;
    for (const auto& p : c.pieces) {
      ASSERT_EQ(s.push(p), LineSplitter::Push::ok);
      while (auto l = s.next()) lines.push_back(l->text);
    }
    EXPECT_EQ(lines, c.lines) << c.pieces.front();
    EXPECT_EQ(s.dropped(), c.dropped) << c.pieces.front();
  }
}

TEST(LineSplitter, DecodesAWholeLineWithReplacementCharacters) {
  LineSplitter s(100);
  ASSERT_EQ(s.push("caf\xC3"), LineSplitter::Push::ok);
  ASSERT_EQ(s.push("\xA9 \xFF\n"), LineSplitter::Push::ok);
  auto line = s.next();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->decoded(), "caf\xC3\xA9 \xEF\xBF\xBD");
}

}  // namespace
}  // namespace vrix
