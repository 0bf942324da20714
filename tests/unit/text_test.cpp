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

TEST(Text, ReplacesBytesThatBeginNoCharacter) {
  EXPECT_EQ(text::to_valid_utf8("aé😀"), "aé😀");
  EXPECT_EQ(text::to_valid_utf8("a\xff" "b"), "a\uFFFDb");
  EXPECT_EQ(text::to_valid_utf8("\xe2\x82"), "\uFFFD\uFFFD");  // a character cut at the end of a read
  EXPECT_EQ(text::to_valid_utf8("\x80x"), "\uFFFDx");
}

TEST(Text, TrimsAsciiWhiteSpace) {
  EXPECT_EQ(text::trim("  a b \r\n"), "a b");
  EXPECT_EQ(text::trim(" \t "), "");
}

}  // namespace
}  // namespace vrix
