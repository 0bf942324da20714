// One watch frame's work on a 1440 x 900 point display at two pixels per point: the grab handed over
// by the display layer, BGRA to RGBA, the Lanczos reduction to 1728 x 1080, the JPEG and its data
// URL; next to it, the JPEG encoding alone of a picture of the reduced size, the floor of that work.
#include <benchmark/benchmark.h>

#include "capture/frame_pipeline.hpp"
#include "capture/screen_capture.hpp"
#include "displays/fake_displays.hpp"

namespace {

using namespace vrix;

void BM_CaptureScaleEncode_2880x1800(benchmark::State& state) {
  platform::FakeDisplays displays({{.id = 1, .main = true, .image = platform::synthetic_bgra_image(2880, 1800)}});
  for (auto _ : state) {
    auto url = capture::capture_display_jpeg(displays, std::nullopt);
    if (!url) state.SkipWithError(url.error().c_str());
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_CaptureScaleEncode_2880x1800)->Unit(benchmark::kMillisecond);

void BM_JpegEncodeOnly_1728x1080(benchmark::State& state) {
  auto rgba = capture::bgra_rows_to_rgba(platform::synthetic_bgra_image(2880, 1800));
  auto reduced = capture::resize_lanczos3(*rgba, 1728, 1080);
  for (auto _ : state) {
    auto jpeg = capture::encode_jpeg(reduced);
    if (!jpeg) state.SkipWithError(jpeg.error().c_str());
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_JpegEncodeOnly_1728x1080)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
