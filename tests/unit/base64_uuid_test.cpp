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
  // Every length, alone and after a prefix: the text grows from a short string's buffer to one of
  // its own at different lengths, and must hold exactly the encoding.
  for (std::size_t n = 0; n <= 64; ++n) {
    const std::span<const std::uint8_t> bytes(all.data() + 100, n);
    std::string text = "data:,";
    base64::append_encoded(text, bytes);
    const std::string alone = base64::encode(bytes);
    EXPECT_EQ(alone.size(), (n + 2) / 3 * 4) << n;
    EXPECT_EQ(text, "data:," + alone) << n;
    auto decoded = base64::decode(alone);
    ASSERT_TRUE(decoded) << n;
    EXPECT_EQ(*decoded, std::vector<std::uint8_t>(bytes.begin(), bytes.end())) << n;
  }
}

TEST(Base64, EncodesEveryLengthToItsPaddedSize) {
  // Across the short-string boundary too: a result of 16 to 30 characters once came out at 30.
  std::string plain;
  for (std::size_t n = 0; n <= 64; ++n, plain += static_cast<char>(0xA5 ^ n)) {
    auto encoded = base64::encode(plain);
    EXPECT_EQ(encoded.size(), (n + 2) / 3 * 4) << n << " bytes";
    auto back = base64::decode(encoded);
    ASSERT_TRUE(back) << n << " bytes";
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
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
