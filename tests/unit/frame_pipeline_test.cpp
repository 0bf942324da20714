// The frame pipeline: grab rows to RGBA, the scale rule, the Lanczos resize and the JPEG file as
// it is read back marker by marker.
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "capture/frame_pipeline.hpp"
#include "displays/fake_displays.hpp"

namespace vrix::capture {
namespace {

// The factor is the smallest of 1, 1920 / width and 1080 / height, and both sides are rounded to
// the nearest pixel. For 1x5000 it is 0.216, so the width would round to 0 and is raised to 1.
TEST(ScaleRule, FitsWithin1920By1080WithoutEverEnlarging) {
  struct Case {
    std::uint32_t w, h, want_w, want_h;
  };
  const Case cases[] = {
      {2880, 1800, 1728, 1080},  // s = 0.6
      {3840, 2160, 1920, 1080},  // s = 0.5
      {2560, 1600, 1728, 1080},  // s = 0.675
      {1920, 1200, 1728, 1080},  // s = 0.9
      {5120, 2880, 1920, 1080},
      {10000, 10, 1920, 2},      // s = 0.192; 1.92 rounds to 2
      {1920, 1080, 1920, 1080},  // exactly the limit
      {1280, 800, 1280, 800},    // inside the limit
      {1, 1, 1, 1},
      {1, 5000, 1, 1080},        // the narrow side never drops below 1
      {100000, 1, 1920, 1},
      {1921, 1080, 1920, 1079},  // 1079.44 rounds down
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scaled_frame_size(c.w, c.h), (FrameSize{c.want_w, c.want_h})) << c.w << "x" << c.h;
  }
}

// The padding bytes are 0xEE, a value no pixel here has, so a converter that took rows as tightly
// packed would show them in the output. The second row starts at byte 12, not 8. The first pixel
// 1, 2, 3, 4 must come out as 3, 2, 1, 4, with alpha left in place.
TEST(GrabConversion, DropsRowPaddingAndReordersBlueGreenRedAlpha) {
  platform::DisplayImage grab;
  grab.width = 2;
  grab.height = 2;
  grab.bytes_per_row = 12;  // 8 bytes of pixels + 4 of padding
  grab.data = {
      1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE,  //
      9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE,
  };
  auto rgba = bgra_rows_to_rgba(grab);
  ASSERT_TRUE(rgba) << rgba.error();
  EXPECT_EQ(rgba->width, 2u);
  EXPECT_EQ(rgba->height, 2u);
  EXPECT_EQ(rgba->pixels, (std::vector<std::uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
}

TEST(GrabConversion, RefusesGrabsThatCannotHoldThePicture) {
  struct Case {
    const char* what;
    platform::DisplayImage grab;
    std::string error_part;
  };
  // Starts from a valid 4x3 grab and spoils it through f, so each case fails for the reason it
  // names.
  auto with = [](auto f) {
    auto g = platform::synthetic_bgra_image(4, 3);
    f(g);
    return g;
  };
  // In the last case a row needs 0x40000000 * 4 bytes, which is 0 in 32-bit arithmetic. A check
  // done in 32 bits would find that row short enough for the stride and accept the grab.
  const Case cases[] = {
      {"no pixel data", with([](auto& g) { g.data.clear(); }), "Failed to copy data"},
      {"zero width", with([](auto& g) { g.width = 0; }), "no pixels (0x3)"},
      {"zero height", with([](auto& g) { g.height = 0; }), "no pixels (4x0)"},
      {"one row short", with([](auto& g) { g.data.resize(g.bytes_per_row * 2); }), "data too short"},
      {"last row cut short", with([](auto& g) { g.data.pop_back(); }), "data too short"},
      {"rows narrower than the picture", with([](auto& g) { g.bytes_per_row = 8; }), "too short for 4 pixels"},
      {"stride of zero", with([](auto& g) { g.bytes_per_row = 0; }), "too short for 4 pixels"},
      {"size that overflows 32 bits", with([](auto& g) { g.width = 0x40000000; g.height = 0x40000000; }), "too short"},
  };
  for (const auto& c : cases) {
    auto r = bgra_rows_to_rgba(c.grab);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().text.find(c.error_part), std::string::npos) << c.what << ": " << r.error();
    // The whole pipeline answers the same text instead of reading past the buffer.
    EXPECT_EQ(grab_to_data_url(c.grab).error(), r.error()) << c.what;
  }
}

RgbaImage flat_image(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  RgbaImage img{w, h, {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
  return img;
}

// At the edges part of the kernel falls outside the picture, so the weights must be divided by
// their own sum there or the border changes brightness. Channels at 255 also show a sum that wraps
// past a byte. The comparison is exact, with no tolerance.
TEST(LanczosResize, KeepsAFlatPictureFlatUpToTheEdges) {
  for (auto [w, h, tw, th] : {std::array<std::uint32_t, 4>{2880, 20, 1728, 12}, {10000, 10, 1920, 2}, {7, 9, 3, 1}}) {
    auto out = resize_lanczos3(flat_image(w, h, {200, 10, 255, 255}), tw, th);
    ASSERT_EQ(out.width, tw);
    ASSERT_EQ(out.height, th);
    ASSERT_EQ(out.pixels.size(), std::size_t{tw} * th * 4);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
      ASSERT_EQ(out.pixels[i + 0], 200) << w << "x" << h << " at " << i / 4;
      ASSERT_EQ(out.pixels[i + 1], 10);
      ASSERT_EQ(out.pixels[i + 2], 255);
      ASSERT_EQ(out.pixels[i + 3], 255);
    }
  }
}

// One output sample computed straight from the kernel's definition, in double precision.
double reference_sample(const std::vector<double>& in, std::uint32_t out_size, std::uint32_t o) {
  // Input pixels per output pixel, 60 / 25 = 2.4 in the test below. Pixel centres lie at half
  // positions, so output 0 is centred at 0.5 * 2.4 = 1.2 in the input.
  const double scale = double(in.size()) / out_size;
  const double center = (o + 0.5) * scale;
  double sum = 0, weights = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Distance in output pixels. Dividing by the scale stretches the kernel, so its reach of 3
    // covers 7.2 input pixels on either side at a scale of 2.4.
    const double x = (double(i) + 0.5 - center) / scale;
    if (std::abs(x) >= 3) continue;
    double k = 1;
    // At x = 0 the formula is 0 / 0, which would turn the sum into NaN; its limit there is 1.
    if (x != 0) {
      const double px = std::numbers::pi * x;
      k = std::sin(px) / px * std::sin(px / 3) / (px / 3);
    }
    sum += in[i] * k;
    weights += k;
  }
  // Dividing by the weights actually used keeps the brightness right near the ends, where some of
  // the kernel has no input.
  return sum / weights;
}

TEST(LanczosResize, MatchesTheStretchedKernelOnBothAxes) {
  // A row of sharp steps: a box filter, a kernel not stretched by the reduction, or a missing
  // negative lobe all land several levels away from the reference.
  std::vector<double> row;
  for (int i = 0; i < 60; ++i) row.push_back((i / 5) % 2 ? 230.0 : 20.0);
  RgbaImage horizontal{60, 1, {}}, vertical{1, 60, {}};
  for (double v : row) {
    // The same values go into a one-pixel-high row and a one-pixel-wide column, in red alone, so
    // one reference serves both axes.
    for (auto* img : {&horizontal, &vertical}) img->pixels.insert(img->pixels.end(), {std::uint8_t(v), 0, 0, 255});
  }
  const std::uint32_t out = 25;  // reduction factor 2.4
  auto h = resize_lanczos3(horizontal, out, 1);
  auto v = resize_lanczos3(vertical, 1, out);
  for (std::uint32_t o = 0; o < out; ++o) {
    // The kernel's negative lobes can overshoot beside a step, and a stored byte cannot leave 0 to
    // 255, so the reference is clamped likewise. The tolerance of one level allows for rounding.
    const double want = std::clamp(reference_sample(row, out, o), 0.0, 255.0);
    EXPECT_NEAR(h.pixels[o * 4], want, 1.0) << "horizontal " << o;
    EXPECT_NEAR(v.pixels[o * 4], want, 1.0) << "vertical " << o;
  }
}

// --- the JPEG file ---------------------------------------------------------------------------

struct Segment {
  std::uint8_t marker;
  // The payload without the two length bytes, so offsets in the tests count from the first byte
  // after them.
  std::vector<std::uint8_t> body;
};

// The marker segments before the entropy-coded data (up to and including SOS).
std::vector<Segment> header_segments(const std::vector<std::uint8_t>& jpeg) {
  std::vector<Segment> out;
  EXPECT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);  // SOI
  // SOI is a bare marker with no length field, so the walk starts behind it.
  std::size_t i = 2;
  while (i + 4 <= jpeg.size()) {
    EXPECT_EQ(jpeg[i], 0xFF);
    const std::uint8_t marker = jpeg[i + 1];
    // Big-endian, and it counts its own two bytes but not the marker. A 14-byte body has length
    // 16, and the next segment starts 18 bytes on.
    const std::size_t len = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    out.push_back({marker, std::vector<std::uint8_t>(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + len)});
    i += 2 + len;
    // Entropy-coded data follows SOS without a length field, so walking on would read picture data
    // as markers.
    if (marker == 0xDA) break;  // SOS
  }
  return out;
}

// ITU-T T.81 Annex K tables in natural (row) order.
constexpr int kAnnexKLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                      14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                      18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kAnnexKChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                        24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Position in natural order of the k-th coefficient in zig-zag order (the order DQT stores).
constexpr int kZigZagToNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The usual libjpeg scaling: above quality 50 the percentage is 200 - 2 * quality, so 92 gives 16.
// A base of 16 becomes (256 + 50) / 100 = 3 and 99 becomes 1634 / 100 = 16 in integer division.
// The floor of 1 matters because a quantiser step of 0 is not allowed.
std::array<int, 64> quality92(const int (&base)[64]) {
  std::array<int, 64> t{};
  for (int i = 0; i < 64; ++i) t[i] = std::max(1, (16 * base[i] + 50) / 100);
  return t;
}

// Runs the whole pipeline once per test and keeps the decoded file bytes with their header
// segments. A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on
// both being filled.
class JpegFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wide enough to be reduced (s = 0.75), small enough to keep the suite fast.
    auto url = grab_to_data_url(platform::synthetic_bgra_image(2560, 160, 16));
    ASSERT_TRUE(url) << url.error();
    ASSERT_EQ(url->rfind(kJpegDataUrlPrefix, 0), 0u);
    auto bytes = base64::decode(std::string_view(*url).substr(std::strlen(kJpegDataUrlPrefix)));
    ASSERT_TRUE(bytes) << "the data URL is not padded standard base64";
    jpeg = std::move(*bytes);
    segments = header_segments(jpeg);
  }
  // Returns the first match, or null. The pointer refers into segments and lasts as long as that
  // vector is unchanged. Markers that may occur several times, such as the table segments, are
  // looped over by the tests instead.
  const Segment* find(std::uint8_t marker) const {
    for (const auto& s : segments)
      if (s.marker == marker) return &s;
    return nullptr;
  }
  std::vector<std::uint8_t> jpeg;
  std::vector<Segment> segments;
};

TEST_F(JpegFile, StartsWithAJfif102HeaderOfSquarePixelsWithoutThumbnail) {
  ASSERT_FALSE(segments.empty());
  ASSERT_EQ(segments[0].marker, 0xE0);  // APP0 right after SOI
  const auto& b = segments[0].body;
  ASSERT_EQ(b.size(), 14u);
  // The explicit length of 5 keeps the terminating zero byte, which belongs to the identifier; a
  // plain literal would stop after four characters.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 5), std::string("JFIF\0", 5));
  EXPECT_EQ(b[5], 1);  // version 1.02
  EXPECT_EQ(b[6], 2);
  EXPECT_EQ(b[7], 0);  // no units: aspect ratio only
  EXPECT_EQ((b[8] << 8) | b[9], 1);
  EXPECT_EQ((b[10] << 8) | b[11], 1);
  EXPECT_EQ(b[12], 0);  // no thumbnail
  EXPECT_EQ(b[13], 0);
}

TEST_F(JpegFile, IsBaselineWithThreeFullResolutionComponents) {
  for (std::uint8_t m : {0xC1, 0xC2, 0xC3, 0xC9, 0xCA}) EXPECT_EQ(find(m), nullptr) << "SOF marker " << int(m);
  const Segment* sof = find(0xC0);
  ASSERT_NE(sof, nullptr) << "no SOF0";
  const auto& b = sof->body;
  // Six fixed bytes, then three per component: its id, its sampling factors and its quantisation
  // table.
  ASSERT_EQ(b.size(), 6u + 3 * 3);
  EXPECT_EQ(b[0], 8);                     // 8-bit samples
  EXPECT_EQ((b[1] << 8) | b[2], 120);     // height
  EXPECT_EQ((b[3] << 8) | b[4], 1920);    // width
  EXPECT_EQ(b[5], 3);                     // Y, Cb, Cr
  // The high half is the horizontal factor and the low half the vertical one. 0x11 for all three
  // components means that colour is stored at full resolution.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(b[6 + c * 3 + 1], 0x11) << "component " << c << " is subsampled";
  EXPECT_EQ(b[6 + 2], 0);                 // Y uses table 0
  EXPECT_EQ(b[9 + 2], 1);                 // Cb and Cr use table 1
  EXPECT_EQ(b[12 + 2], 1);
}

TEST_F(JpegFile, CarriesTheQuality92TablesOfAnnexK) {
  std::map<int, std::array<int, 64>> tables;  // table id -> natural order
  for (const auto& s : segments) {
    if (s.marker != 0xDB) continue;
    // One segment may hold several tables of 65 bytes: a byte with the precision in its high half
    // and the id in its low half, then 64 values.
    for (std::size_t i = 0; i + 65 <= s.body.size(); i += 65) {
      ASSERT_EQ(s.body[i] >> 4, 0) << "16-bit table";
      auto& t = tables[s.body[i] & 0x0F];
      // The file stores values in zig-zag order, so the third one (k = 2) belongs at natural
      // position 8, the start of the second row.
      for (int k = 0; k < 64; ++k) t[kZigZagToNatural[k]] = s.body[i + 1 + k];
    }
  }
  // Checked before the lookups below, since operator[] would add a missing table as zeros.
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0], quality92(kAnnexKLuminance));
  EXPECT_EQ(tables[1], quality92(kAnnexKChrominance));
  EXPECT_EQ(std::vector<int>(tables[0].begin(), tables[0].begin() + 8), (std::vector<int>{3, 2, 2, 3, 4, 6, 8, 10}));
  EXPECT_EQ(std::vector<int>(tables[1].begin(), tables[1].begin() + 8), (std::vector<int>{3, 3, 4, 8, 16, 16, 16, 16}));
}

TEST_F(JpegFile, UsesTheStandardHuffmanTables) {
  // Code-length counts of the Annex K tables: DC luminance and AC luminance.
  const std::vector<std::uint8_t> dc_lum = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> ac_lum = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
  std::map<int, std::vector<std::uint8_t>> counts;
  for (const auto& s : segments) {
    if (s.marker != 0xC4) continue;
    std::size_t i = 0;
    while (i + 17 <= s.body.size()) {
      std::vector<std::uint8_t> c(s.body.begin() + i + 1, s.body.begin() + i + 17);
      int total = 0;
      for (auto n : c) total += n;
      counts[s.body[i]] = c;
      // A table is an id byte, 16 counts and one byte per symbol. The DC luminance counts add up
      // to 12, so the next table starts 29 bytes on.
      i += 17 + total;
    }
  }
  // The high half of the key is the class, 0 for DC and 1 for AC, and the low half is the table
  // number.
  EXPECT_EQ(counts[0x00], dc_lum);
  EXPECT_EQ(counts[0x10], ac_lum);
}

TEST_F(JpegFile, DecodesToThePictureWithRedGreenAndBlueInPlace) {
  tjhandle d = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  ASSERT_EQ(tjDecompressHeader3(d, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs), 0);
  EXPECT_EQ(sub, TJSAMP_444);
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  // The pitch of 0 tells TurboJPEG that rows are tightly packed, which px below relies on when it
  // computes offsets.
  ASSERT_EQ(tjDecompress2(d, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
  tjDestroy(d);
  // The synthetic grab has red rising left to right and green top to bottom.
  auto px = [&](int x, int y) { return &rgb[(std::size_t(y) * w + x) * 3]; };
  // Sampled a few pixels inside the edges, with 30 levels of slack for the ramp and the JPEG loss.
  // Swapped red and blue, or a picture upside down, would miss these bounds.
  EXPECT_LT(px(10, h / 2)[0], 30);
  EXPECT_GT(px(w - 10, h / 2)[0], 225);
  EXPECT_LT(px(w / 2, 3)[1], 30);
  EXPECT_GT(px(w / 2, h - 3)[1], 225);
}

TEST(JpegEncoder, RefusesAPictureWithoutPixels) {
  // A width of 0 with a height of 10 has no pixels; the encoder must answer with an error that
  // names it, not an empty file.
  auto r = encode_jpeg(RgbaImage{0, 10, {}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("JPEG encoder"), std::string::npos);
}

}  // namespace
}  // namespace vrix::capture
