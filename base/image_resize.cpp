/*
 * Allocates the output picture and runs the Lanczos resizer over tightly packed rows.
 */
#include "base/image.hpp"
#include "base/lanczos_resize.hpp"

namespace vrix::image {

RgbaImage resize_lanczos3(const RgbaImage& image, std::uint32_t width, std::uint32_t height, ResizeKernel kernel) {
  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // An empty side leaves nothing to weight, so the result keeps the requested size with zeroed
  // pixels.
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
  Lanczos3Resizer resizer(kernel);
  resizer.resize(image.pixels.data(), image.width, image.height, std::size_t{image.width} * 4, out.pixels.data(),
                 width, height);
  return out;
}

}  // namespace vrix::image
