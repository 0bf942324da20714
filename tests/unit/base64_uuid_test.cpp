#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "base/base64.hpp"
#include "base/uuid.hpp"

namespace vrix {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(base64::encode(std::string_view(plain)), encoded);
    // Appended after a prefix, as a data URL is made: the prefix kept, the same characters after it.
    std::string text = "data:,";
    base64::append_encoded(text, std::span(reinterpret_cast<const std::uint8_t*>(plain), std::strlen(plain)));
    EXPECT_EQ(text, std::string("data:,") + encoded);
    auto back = base64::decode(encoded);
    ASSERT_TRUE(back) << encoded;
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
}

TEST(Base64, EncodesEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  auto back = base64::decode(base64::encode(all));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
}

TEST(Base64, EncodesEveryLengthToItsPaddedSize) {
  // Every length, from text and from bytes, alone and after a prefix: the result grows from a short
  // string's buffer to one of its own at different lengths (a result of 16 to 30 characters once came
  // out at 30), and must hold exactly the encoding.
  std::vector<std::uint8_t> bytes;
  for (std::size_t n = 0; n <= 64; ++n, bytes.push_back(static_cast<std::uint8_t>(0xA5 ^ n))) {
    const std::string plain(bytes.begin(), bytes.end());
    const std::string alone = base64::encode(bytes);
    EXPECT_EQ(alone.size(), (n + 2) / 3 * 4) << n << " bytes";
    EXPECT_EQ(base64::encode(std::string_view(plain)), alone) << n << " bytes";
    std::string text = "data:,";
    base64::append_encoded(text, bytes);
    EXPECT_EQ(text, "data:," + alone) << n << " bytes";
    auto decoded = base64::decode(alone);
    ASSERT_TRUE(decoded) << n << " bytes";
    EXPECT_EQ(*decoded, bytes) << n << " bytes";
  }
}

TEST(Base64, RefusesMalformedText) {
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=", "Zm-v"}) EXPECT_FALSE(base64::decode(bad)) << bad;
}

TEST(Uuid, IsVersionFourLowerCaseAndRandom) {
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = uuid::v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace vrix
