#include "base/text.hpp"

#include <gtest/gtest.h>

namespace vrix {
namespace {

TEST(Text, CountsScalarsAndUtf16Units) {
  struct Case {
    const char* s;
    std::size_t scalars, utf16;
  };
  const Case cases[] = {{"", 0, 0}, {"abc", 3, 3}, {"é", 1, 1}, {"€", 1, 1}, {"😀", 1, 2}, {"a😀é", 3, 4}, {"\xff", 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(text::scalar_count(c.s), c.scalars) << c.s;
    EXPECT_EQ(text::utf16_length(c.s), c.utf16) << c.s;
  }
}

TEST(Text, CutsNeverSplitACharacter) {
  EXPECT_EQ(text::truncate_scalars("a😀é", 2), "a😀");
  EXPECT_EQ(text::truncate_scalars("abc", 10), "abc");
  EXPECT_EQ(text::truncate_bytes("a😀é", 3), "a");   // the emoji needs 4 bytes
  EXPECT_EQ(text::truncate_bytes("a😀é", 5), "a😀");
  EXPECT_EQ(text::truncate_bytes("éé", 3), "é");
}

TEST(Text, ReplacesEachMaximalIllFormedSubpartWithOneReplacementCharacter) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"aé😀", "aé😀"},
      {"a\xff" "b", "a\uFFFDb"},
      {"\xe2\x82", "\uFFFD"},  // a character cut at the end of a read
      {"\xe2\x82x", "\uFFFDx"},
      {"\x80x", "\uFFFDx"},
      // Overlong forms, surrogates and values past U+10FFFF: each byte starts no well-formed prefix.
      {"\xc0\xaf", "\uFFFD\uFFFD"},
      {"\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xf8\x88\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      // A good start that breaks off is one subpart; the byte that breaks it starts the next.
      {"\xf0\x9f\x98" "a", "\uFFFDa"},
      {"\xf0\x9f\xe2\x82\xac", "\uFFFD€"},
      {"\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf", "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf"},  // the edges that are valid
  };
  for (const auto& [in, out] : cases) {
    const std::string got = text::to_valid_utf8(in);
    EXPECT_EQ(got, out) << testing::PrintToString(std::string(in));
    EXPECT_TRUE(text::is_valid_utf8(got));
  }
}

TEST(Text, TrimsAsciiWhiteSpace) {
  EXPECT_EQ(text::trim("  a b \r\n"), "a b");
  EXPECT_EQ(text::trim(" \t "), "");
}

TEST(Text, TakesTheLastScalars) {
  EXPECT_EQ(text::last_scalars("a😀é", 2), "😀é");
  EXPECT_EQ(text::last_scalars("a😀é", 1), "é");
  EXPECT_EQ(text::last_scalars("abc", 0), "");
  EXPECT_EQ(text::last_scalars("abc", 5), "abc");
  EXPECT_EQ(text::last_scalars("ab\xff" "c", 2), "\xff" "c");  // a malformed byte counts as one
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* both;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"  a b \r\n", "a b", "a b \r\n", "  a b"},
      {"\u00A0\u2003x\u2028\u3000", "x", "x\u2028\u3000", "\u00A0\u2003x"},  // no-break, em space, line separator
      {"\u0085x\u1680", "x", "x\u1680", "\u0085x"},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not White_Space
      {"\xC0\xA0x", "\xC0\xA0x", "\xC0\xA0x", "\xC0\xA0x"},                // an over-long space is not a space
      {"x\xE2\x80", "x\xE2\x80", "x\xE2\x80", "x\xE2\x80"},                  // a cut character stays
      {"😀 ", "😀", "😀 ", "😀"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::trim_white_space(c.in), c.both) << c.in;
    EXPECT_EQ(text::trim_white_space_start(c.in), c.start) << c.in;
    EXPECT_EQ(text::trim_white_space_end(c.in), c.end) << c.in;
  }
}

TEST(Text, BlankMeansOnlyUnicodeWhiteSpace) {
  EXPECT_TRUE(text::is_blank(""));
  EXPECT_TRUE(text::is_blank(" \t\n\u00A0\u2029"));
  EXPECT_FALSE(text::is_blank(" . "));
  EXPECT_FALSE(text::is_blank("\u200B"));
  EXPECT_FALSE(text::is_blank("\xff"));
}

}  // namespace
}  // namespace vrix
