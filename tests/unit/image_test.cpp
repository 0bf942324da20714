// The one PNG codec: pictures handed over with padded rows and in either byte order come back as
// the same RGBA pixels, and what cannot be a picture is refused with a text.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/image.hpp"

namespace vrix {
namespace {

// A 3 x 2 picture of distinct pixels, each row padded to `stride` bytes with a filler that must not
// reach the picture, its channels in `order`.
std::vector<std::uint8_t> rows(std::size_t stride, image::PixelOrder order) {
  std::vector<std::uint8_t> out(stride * 2, 0xEE);
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t x = 0; x < 3; ++x) {
      const auto r = static_cast<std::uint8_t>(10 + 40 * x), g = static_cast<std::uint8_t>(20 + 100 * y), b = static_cast<std::uint8_t>(200 - x),
                 a = static_cast<std::uint8_t>(255 - 60 * y);
      auto* p = out.data() + y * stride + x * 4;
      p[0] = order == image::PixelOrder::rgba ? r : b;
      p[1] = g;
      p[2] = order == image::PixelOrder::rgba ? b : r;
      p[3] = a;
    }
  return out;
}

TEST(Png, PaddedRowsInEitherOrderDecodeToTheSameRgbaPixels) {
  const auto expected = rows(12, image::PixelOrder::rgba);
  struct Case {
    std::size_t stride;
    image::PixelOrder order;
  } cases[] = {{12, image::PixelOrder::rgba}, {16, image::PixelOrder::rgba}, {12, image::PixelOrder::bgra}, {20, image::PixelOrder::bgra}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stride " << c.stride << (c.order == image::PixelOrder::bgra ? " bgra" : " rgba"));
    auto png = image::encode_png(3, 2, rows(c.stride, c.order), c.stride, c.order);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(image::png_size(*png), (image::PictureSize{3, 2}));
    auto decoded = image::decode_png(*png);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->pixels, expected);
  }
  // The picture form is the tight RGBA case.
  auto tight = image::encode_png(image::RgbaImage{3, 2, expected});
  ASSERT_TRUE(tight) << tight.error();
  EXPECT_EQ(image::decode_png(*tight)->pixels, expected);
}

TEST(Png, WhatCannotBeAPictureIsRefused) {
  const std::vector<std::uint8_t> pixels(24, 0);
  EXPECT_FALSE(image::encode_png(0, 2, pixels, 12, image::PixelOrder::rgba));
  EXPECT_FALSE(image::encode_png(3, 2, pixels, 8, image::PixelOrder::rgba));   // rows shorter than 3 pixels
  EXPECT_FALSE(image::encode_png(3, 3, pixels, 12, image::PixelOrder::bgra));  // a third row that is not there
  EXPECT_FALSE(image::encode_png(image::RgbaImage{3, 2, std::vector<std::uint8_t>(20)}));
  const std::vector<std::uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  EXPECT_EQ(image::png_size(not_png), std::nullopt);
  EXPECT_EQ(image::png_size({}), std::nullopt);
}

}  // namespace
}  // namespace vrix
