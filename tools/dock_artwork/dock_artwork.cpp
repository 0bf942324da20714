// Draws the program's icon artwork: the still 256 x 256 icon and the two listening animations
// ("classic" and "night"), each a sheet of 30 frames of 256 x 256 side by side (7680 x 256 RGBA).
// The output is committed under resources/icons; run it again only to change the artwork:
//   dock_artwork <output directory>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>

#include "base/image.hpp"

namespace {

constexpr std::uint32_t kSide = 256;
constexpr std::uint32_t kFrames = 30;

struct Rgb {
  double r, g, b;
};

struct Palette {
  Rgb top, bottom, glyph, wave;
};

constexpr Palette kClassic{{0.20, 0.45, 0.98}, {0.45, 0.20, 0.85}, {1, 1, 1}, {0.85, 0.95, 1}};
constexpr Palette kNight{{0.07, 0.09, 0.20}, {0.02, 0.02, 0.07}, {0.80, 0.85, 1}, {0.45, 0.65, 1}};

// Coverage of a shape from its signed distance (negative inside), one pixel of soft edge.
double cover(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

double rounded_box(double x, double y, double cx, double cy, double hw, double hh, double r) {
  double qx = std::abs(x - cx) - hw + r, qy = std::abs(y - cy) - hh + r;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

void blend(std::uint8_t* p, Rgb c, double a) {
  const double under = p[3] / 255.0;
  const double out = a + under * (1 - a);
  if (out <= 0) return;
  auto mix = [&](std::uint8_t d, double s) {
    return static_cast<std::uint8_t>(std::lround(std::clamp((s * a + d / 255.0 * under * (1 - a)) / out, 0.0, 1.0) * 255));
  };
  p[0] = mix(p[0], c.r);
  p[1] = mix(p[1], c.g);
  p[2] = mix(p[2], c.b);
  p[3] = static_cast<std::uint8_t>(std::lround(out * 255));
}

// One frame: a rounded tile, a microphone and, while listening, five bars that rise and fall
// (`phase` in [0, 1) walks once through the cycle; a negative phase draws the still icon).
void draw(vrix::image::RgbaImage& sheet, std::uint32_t left, const Palette& pal, double phase) {
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      std::uint8_t* p = sheet.pixels.data() + (std::size_t{y} * sheet.width + left + x) * 4;
      const double t = py / kSide;
      Rgb bg{pal.top.r + (pal.bottom.r - pal.top.r) * t, pal.top.g + (pal.bottom.g - pal.top.g) * t,
             pal.top.b + (pal.bottom.b - pal.top.b) * t};
      blend(p, bg, cover(rounded_box(px, py, 128, 128, 116, 116, 52)));
      // The microphone: a capsule, its cradle and its stand.
      blend(p, pal.glyph, cover(rounded_box(px, py, 128, 104, 26, 44, 26)));
      const double ring = std::abs(std::hypot(px - 128, py - 112) - 46) - 6;
      if (py > 112) blend(p, pal.glyph, cover(ring));
      blend(p, pal.glyph, cover(rounded_box(px, py, 128, 176, 6, 18, 3)));
      blend(p, pal.glyph, cover(rounded_box(px, py, 128, 196, 30, 6, 6)));
      if (phase < 0) continue;
      // Sound bars on both sides of the microphone.
      for (int i = 0; i < 3; ++i) {
        const double level = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * (phase + i * 0.23));
        const double h = 10 + 34 * level;
        for (int side : {-1, 1}) {
          const double cx = 128 + side * (72 + i * 14);
          blend(p, pal.wave, cover(rounded_box(px, py, cx, 112, 4, h / 2 + 4, 4)) * (0.9 - i * 0.2));
        }
      }
    }
}

bool write(const std::string& path, const vrix::image::RgbaImage& image) {
  auto png = vrix::image::encode_png(image);
  if (!png) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), png.error().text.c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return out.good();
}

vrix::image::RgbaImage blank(std::uint32_t width) {
  return {width, kSide, std::vector<std::uint8_t>(std::size_t{width} * kSide * 4, 0)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dock_artwork <output directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  auto still = blank(kSide);
  draw(still, 0, kClassic, -1);
  bool ok = write(dir + "/icon.png", still);
  for (auto [name, pal] : {std::pair{"classic", kClassic}, std::pair{"night", kNight}}) {
    auto sheet = blank(kSide * kFrames);
    for (std::uint32_t f = 0; f < kFrames; ++f) draw(sheet, f * kSide, pal, double(f) / kFrames);
    ok = write(dir + "/listening_" + name + ".png", sheet) && ok;
  }
  return ok ? 0 : 1;
}
