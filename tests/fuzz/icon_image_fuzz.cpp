// Pictures from outside (a dock icon the user picks or the settings hold, a picture to transcribe):
// the PNG and JPEG decoders every one of them goes through, the header reader and the encoder.
#include "base/image.hpp"
#include "fuzz_support.hpp"

using namespace vrix;

namespace {

void check_decoded(const Result<image::RgbaImage>& picture, const image::DecodeLimits& limits) {
  if (!picture) return;
  VRIX_FUZZ_CHECK(picture->width > 0 && picture->height > 0);
  VRIX_FUZZ_CHECK(picture->width <= limits.max_width && picture->height <= limits.max_height);
  VRIX_FUZZ_CHECK(picture->pixels.size() == std::uint64_t{picture->width} * picture->height * 4);
  VRIX_FUZZ_CHECK(picture->pixels.size() <= limits.max_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Smaller limits than the icon's keep one input's pixels within the run's memory and time limits;
  // the refusal at a limit is the same code whatever the limit.
  const image::DecodeLimits limits{2048, 2048, 16u * 1024 * 1024};
  const auto size_in_header = image::png_size(bytes);
  (void)image::sniff_format(bytes);
  auto png = image::decode_png(bytes, limits);
  check_decoded(png, limits);
  if (png) {
    // What decodes has the size its header gives, and encodes to a PNG that decodes to the same pixels.
    VRIX_FUZZ_CHECK(size_in_header && size_in_header->width == png->width && size_in_header->height == png->height);
    auto again = image::encode_png(*png);
    VRIX_FUZZ_CHECK(again.has_value());
    auto back = image::decode_png(*again, limits);
    VRIX_FUZZ_CHECK(back && back->pixels == png->pixels);
  }
  check_decoded(image::decode_jpeg(bytes, limits), limits);
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
