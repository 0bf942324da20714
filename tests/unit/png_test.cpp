/*
 * Encodes synthetic pixels to PNG, decodes them again and compares the RGBA result with the source
 * bytes pixel by pixel, for both channel orders and for rows with and without padding. The source
 * pattern gives the channels of a pixel unlike values, so a swapped channel or a misread stride
 * shows. The remaining tests cover refusals: a size or stride that does not fit the buffer, bytes
 * that are no PNG, and an image above the caller's pixel limit.
 */
#include "base/png.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vrix::png {
namespace {

// Rows of `stride` bytes with a distinct value in every channel of every pixel, padding bytes set
// to a value no pixel holds (a codec reading the padding shows up as a wrong pixel).
std::vector<std::uint8_t> pattern(Size size, std::size_t stride) {
  // 0xEE is 238, while the modulo below yields at most 232. Pixel (1, 2), for example, gets 33,
  // 94, 155 and 216.
  std::vector<std::uint8_t> px(stride * size.height, 0xEE);
  for (std::uint32_t y = 0; y < size.height; ++y)
    for (std::uint32_t x = 0; x < size.width; ++x)
      for (std::uint32_t c = 0; c < 4; ++c)
        px[y * stride + x * 4 + c] = static_cast<std::uint8_t>((x * 7 + y * 13 + c * 61) % 233);
  return px;
}

struct RoundTrip {
  const char* name;
  Size size;
  std::size_t padding;
  Channels channels;
};

TEST(Png, EncodedPixelsDecodeToTheSameRgba) {
  const RoundTrip cases[] = {
      {"one pixel", {1, 1}, 0, Channels::rgba},
      {"padded rows", {5, 3}, 12, Channels::rgba},
      {"bgra order", {4, 2}, 0, Channels::bgra},
      {"a rendered page's size", {240, 311}, 0, Channels::bgra},
      {"wide and flat", {1400, 2}, 8, Channels::bgra},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stride counts bytes, padding included: the padded case has 5 * 4 + 12 = 32 per row.
    const std::size_t stride = c.size.width * 4 + c.padding;
    const auto px = pattern(c.size, stride);
    auto encoded = encode(c.size, px, stride, c.channels);
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(read_size(*encoded), c.size);
    auto decoded = decode(*encoded, 1u << 24);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->size, c.size);
    ASSERT_EQ(decoded->rgba.size(), std::size_t{c.size.width} * c.size.height * 4);
    for (std::uint32_t y = 0; y < c.size.height; ++y)
      for (std::uint32_t x = 0; x < c.size.width; ++x) {
        // The two sides are addressed differently: source rows are a stride apart, decoded rows
        // follow each other without padding.
        const std::uint8_t* in = &px[y * stride + x * 4];
        const std::uint8_t* out = &decoded->rgba[(std::size_t{y} * c.size.width + x) * 4];
        const bool bgra = c.channels == Channels::bgra;
        ASSERT_EQ(out[0], bgra ? in[2] : in[0]) << x << "," << y;
        ASSERT_EQ(out[1], in[1]) << x << "," << y;
        ASSERT_EQ(out[2], bgra ? in[0] : in[2]) << x << "," << y;
        ASSERT_EQ(out[3], in[3]) << x << "," << y;
      }
  }
}

TEST(Png, RefusesPixelsThatDoNotDescribeTheImage) {
  // 64 bytes hold exactly 4 x 4 pixels at stride 16. Each encode call breaks one condition: no
  // width, 8 bytes for a row of 16, or five rows that need 80 bytes.
  const std::vector<std::uint8_t> px(64, 0);
  EXPECT_EQ(encode({0, 4}, px, 16, Channels::rgba).error(), "PNG encoding failed: empty image");
  EXPECT_EQ(encode({4, 4}, px, 8, Channels::rgba).error(), "PNG encoding failed: stride shorter than a row");
  EXPECT_EQ(encode({4, 5}, px, 16, Channels::rgba).error(), "PNG encoding failed: pixel buffer too small");
  EXPECT_FALSE(read_size("not a png"));
  EXPECT_FALSE(decode("not a png", 1u << 24));
}

// The limit counts pixels, not bytes, and is inclusive: 4096 admits a 64 x 64 image, 4095 does
// not.
TEST(Png, RefusesToDecodeMorePixelsThanAllowed) {
  const Size size{64, 64};
  auto encoded = encode(size, pattern(size, 256), 256, Channels::rgba);
  ASSERT_TRUE(encoded);
  EXPECT_FALSE(decode(*encoded, 64 * 64 - 1));
  EXPECT_TRUE(decode(*encoded, 64 * 64));
}

}  // namespace
}  // namespace vrix::png
