/*
 * Feeds short JSON texts to the parser and compares the value, the repeated-key report or the
 * error text that comes back, then turns values into text again and compares the bytes. A parse
 * result tests false on failure and carries an error; on success it holds the value tree plus the
 * JSON Pointers of objects that repeated a key. The cases probe the edges: 64-bit integer ranges,
 * nesting depth, NUL bytes and malformed UTF-8. The tests share no state, so they can run in any
 * order.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

namespace vrix {
namespace {

struct NumberCase {
  const char* text;
  bool integer;
};

TEST(Json, KeepsIntegersApartFromFractions) {
  // The spelling decides, not the numeric value: 30.0 and 3e1 are whole numbers yet count as
  // fractions. 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value; one more no
  // longer fits and stops being an integer.
  const NumberCase cases[] = {{"30", true}, {"-1", true}, {"30.0", false}, {"3e1", false}, {"1.5", false},
                              {"18446744073709551615", true}, {"18446744073709551616", false}};
  for (const auto& c : cases) {
    auto p = json::parse(c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(json::is_integer(p->value), c.integer) << c.text;
  }
}

TEST(Json, IntegerRangesForSignedAndUnsigned) {
  // Dereferences the parse result unchecked, so each text passed here must be valid JSON.
  auto v = [](const char* t) { return json::parse(t)->value; };
  EXPECT_EQ(json::as_int64(v("9223372036854775807")), INT64_MAX);
  // 2^63 is one past INT64_MAX. The signed reading must give nothing instead of wrapping to a
  // negative number, while the unsigned reading of the same text succeeds.
  EXPECT_EQ(json::as_int64(v("9223372036854775808")), std::nullopt);
  EXPECT_EQ(json::as_uint64(v("9223372036854775808")), 9223372036854775808ull);
  EXPECT_EQ(json::as_uint64(v("-1")), std::nullopt);
  EXPECT_EQ(json::as_int64(v("-1")), -1);
  EXPECT_EQ(json::as_int64(v("1.0")), std::nullopt);
}

TEST(Json, NullIsNotAbsent) {
  auto p = json::parse(R"({"a":null})");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->value.contains("a"));
  EXPECT_TRUE(p->value["a"].is_null());
  EXPECT_FALSE(p->value.contains("b"));
}

TEST(Json, ReportsEveryObjectThatRepeatsAKey) {
  auto p = json::parse(R"({"settings":{"a":1,"a":2},"list":[{"x":1},{"y":1,"y":2}],"ok":{"k":1}})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->duplicate_paths, (std::vector<std::string>{"/settings", "/list/1"}));
  EXPECT_TRUE(p->has_duplicates_under("/settings"));
  EXPECT_TRUE(p->has_duplicates_under("/list"));
  EXPECT_FALSE(p->has_duplicates_under("/ok"));
  EXPECT_FALSE(p->has_duplicates_under("/set"));  // a prefix of a name is not the member
  EXPECT_EQ(p->value["settings"]["a"], 2);       // the last value stands
}

TEST(Json, DuplicateAtTheRootAndEscapedKeys) {
  auto p = json::parse(R"({"a/b":{"q":1,"q":1},"z":0,"z":1})");
  ASSERT_TRUE(p);
  // The slash inside the key is escaped as ~1, and the root object's pointer is the empty string.
  // The inner object comes first because its repeat is met earlier in the text.
  EXPECT_EQ(p->duplicate_paths, (std::vector<std::string>{"/a~1b", ""}));
}

TEST(Json, NamesEachRepeatedKeyOnceWithItsObject) {
  auto p = json::parse(R"({"m":[{"role":1,"x":0,"role":2,"x":1,"role":3}],"z":0,"z":1})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->repeated_keys_at("/m/0"), (std::vector<std::string>{"role", "x"}));
  EXPECT_EQ(p->repeated_keys_at(""), (std::vector<std::string>{"z"}));
  // The lookup is exact: the repeats belong to /m/0, so its parent array reports none, unlike
  // has_duplicates_under, which also looks below the path.
  EXPECT_TRUE(p->repeated_keys_at("/m").empty());
  EXPECT_EQ(p->duplicate_paths, (std::vector<std::string>{"/m/0", ""}));
}

TEST(Json, AParseMayAskForAShallowerNestingLimit) {
  std::string deep(129, '[');
  deep += std::string(129, ']');
  EXPECT_TRUE(json::parse(deep));
  EXPECT_FALSE(json::parse(deep, 128));
  // The text is 258 bytes; dropping the first and last leaves 128 opening and 128 closing
  // brackets, exactly at the limit.
  EXPECT_TRUE(json::parse(deep.substr(1, 256), 128));
}

// Nesting of `depth` containers, alternating arrays and objects, around one number.
std::string nested(std::size_t depth) {
  // Closers are inserted at the front so that they mirror the openers: depth 3 gives [{"k":[1]}].
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += i % 2 ? "{\"k\":" : "[";
    close.insert(0, i % 2 ? "}" : "]");
  }
  return open + "1" + close;
}

TEST(Json, NestingBeyondTheLimitIsRefusedWithoutExhaustingTheStack) {
  struct Case {
    std::size_t depth;
    bool accepted;
  };
  const Case cases[] = {{1, true}, {json::kMaxDepth, true}, {json::kMaxDepth + 1, false}, {100'000, false}};
  for (const auto& c : cases) {
    auto p = json::parse(nested(c.depth));
    EXPECT_EQ(bool(p), c.accepted) << c.depth;
    if (!p) { EXPECT_EQ(p.error(), "invalid JSON: nested deeper than 512 levels"); }
  }
  // Brackets that never close: refused at the limit, before the end of the text.
  auto open_only = json::parse(std::string(200'000, '['));
  ASSERT_FALSE(open_only);
  EXPECT_EQ(open_only.error(), "invalid JSON: nested deeper than 512 levels");
}

TEST(Json, RepeatedKeysDeepDownAreLocatedWithMemoryLinearInTheText) {
  // A repeat at the deepest level allowed, under every other level.
  std::string deep = nested(json::kMaxDepth - 1);
  // The centre number is the only '1' in the text, so find lands on it. The object put there adds
  // one level, which brings the depth to exactly kMaxDepth.
  deep.replace(deep.find('1'), 1, R"({"d":1,"d":2})");
  auto p = json::parse(deep);
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->duplicate_paths.size(), 1u);
  EXPECT_EQ(p->duplicate_paths[0].size(), 2 * (json::kMaxDepth - 1));  // "/0" or "/k" per level

  // Many repeating objects under one long key: their pointers would add up far past the text.
  std::string many = "{\"" + std::string(100'000, 'x') + "\":[";
  // Each object adds 14 bytes or fewer, so the text stays near 170 KB, while 5,000 pointers of
  // over 100,000 bytes each would need about 500 MB.
  for (int i = 0; i < 5'000; ++i) many += std::string(i ? "," : "") + R"({"a":1,"a":1})";
  many += "]}";
  auto refused = json::parse(many);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid JSON: too many repeated keys");
}

TEST(Json, ANulByteIsAnErrorNotTheEndOfTheText) {
  // The views carry explicit lengths, since one built from a plain C string would end at the first
  // NUL.
  for (std::string_view t : {std::string_view("{\"id\":1}\0{\"x\"", 14), std::string_view("\0", 1),
                             std::string_view("[1,\0 2]", 7)}) {
    auto p = json::parse(t);
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().text.starts_with("invalid JSON: a NUL byte at offset")) << p.error();
  }
  // The escaped form is legal and yields a real NUL inside a three-byte string.
  EXPECT_EQ(json::parse(R"(["a\u0000b"])")->value[0].get<std::string>(), std::string("a\0b", 3));
}

TEST(Json, MalformedTextFails) {
  for (const char* t : {"", "{", "{\"a\":}", "[1,]", "nul"}) EXPECT_FALSE(json::parse(t)) << t;
}

TEST(Json, RecordsKeepDeclaredOrderAndTreesSortByByte) {
  json::Record r;
  r["zeta"] = 1;
  r["alpha"] = 2;
  EXPECT_EQ(json::write(r), R"({"zeta":1,"alpha":2})");

  // Byte order puts 'B' (0x42) before 'a' (0x61), and é, whose first UTF-8 byte is 0xC3, after the
  // ASCII letters.
  json::Value v;
  v["b"] = 1;
  v["B"] = 2;
  v["é"] = 3;
  v["a"] = 4;
  EXPECT_EQ(json::write(v), "{\"B\":2,\"a\":4,\"b\":1,\"é\":3}");
}

TEST(Json, WritesNonAsciiRawAndFractionsAsFractions) {
  json::Value v = {{"t", "café ✓"}, {"f", 30.0}, {"i", 30}};
  EXPECT_EQ(json::write(v), "{\"f\":30.0,\"i\":30,\"t\":\"café ✓\"}");
}

TEST(Json, TheStringAppenderWritesWhatTheWriterWrites) {
  const std::string cases[] = {
      "",
      "plain <p class=\"x\">html</p>",
      "back\\slash and / slash",
      std::string("controls \b\f\n\r\t \x01 \x1f \x7f end") + std::string(1, '\0'),
      "café ✓ 𝄞 \xef\xbf\xbf",
      "\xff lone byte",
      "cut \xe2\x9c",
      "overlong \xc0\xaf and \xe0\x80\xaf",
      "surrogate \xed\xa0\x80",
      "above the range \xf4\x90\x80\x80",
  };
  for (const auto& s : cases) {
    // The buffer starts non-empty to show that the appender adds to it and leaves earlier text in
    // place.
    std::string out = "[";
    json::append_string(out, s);
    EXPECT_EQ(out, "[" + json::write(json::Value(s))) << s;
  }
  std::string n;
  // INT64_MIN has no positive counterpart in 64 bits, so writing it by negating first would
  // overflow.
  json::append_int(n, INT64_MIN);
  n += ' ';
  json::append_int(n, 0);
  EXPECT_EQ(n, "-9223372036854775808 0");
}

}  // namespace
}  // namespace vrix
