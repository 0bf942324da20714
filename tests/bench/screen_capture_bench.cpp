// One watch frame's work on a 1440 x 900 point display at two pixels per point (2880 x 1800 pixels
// handed over by the display layer): the Lanczos reduction to 1728 x 1080, the JPEG of quality 92
// without chroma subsampling and its data URL, through a kept frame pipeline, on one thread and with
// the reduction split over pool threads; next to it the floor of that work, the JPEG encoding alone
// of a picture of the reduced size; the one-thread pipeline again on the AVX2 kernel; and the
// reduction alone on each vector kernel the CPU has.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "capture/frame_pipeline.hpp"
#include "capture/screen_capture.hpp"
#include "displays/fake_displays.hpp"

namespace {

using namespace vrix;

const platform::DisplayImage& grab() {
  static const auto image = platform::synthetic_bgra_image(2880, 1800);
  return image;
}

platform::DisplayFrame frame() {
  const auto& g = grab();
  return platform::DisplayFrame{g.width, g.height, g.bytes_per_row, g.data, nullptr};
}

void BM_ScreenPipeline_2880x1800_OneThread(benchmark::State& state) {
  capture::FramePipeline pipeline;
  for (auto _ : state) {
    auto url = pipeline.data_url(frame());
    if (!url) state.SkipWithError(url.error().text.c_str());
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ScreenPipeline_2880x1800_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the AVX2 kernel, as on a CPU without AVX-512.
void BM_ScreenPipeline_2880x1800_OneThread_Avx2(benchmark::State& state) {
  if (!capture::resize_kernel_supported(capture::ResizeKernel::avx2)) {
    state.SkipWithError("this CPU lacks the kernel");
    return;
  }
  capture::FramePipeline pipeline(capture::ResizeKernel::avx2);
  for (auto _ : state) {
    auto url = pipeline.data_url(frame());
    if (!url) state.SkipWithError(url.error().text.c_str());
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ScreenPipeline_2880x1800_OneThread_Avx2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScreenPipeline_2880x1800_Threads(benchmark::State& state) {
  asio::thread_pool pool(3);
  const capture::BandRunner bands = capture::pool_band_runner(pool, 3);
  capture::FramePipeline pipeline;
  for (auto _ : state) {
    auto url = pipeline.data_url(frame(), &bands);
    if (!url) state.SkipWithError(url.error().text.c_str());
    benchmark::DoNotOptimize(url);
  }
  pool.join();
}
BENCHMARK(BM_ScreenPipeline_2880x1800_Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole capture as the commands run it, grab of the fake display included.
void BM_CaptureDisplayJpeg_2880x1800(benchmark::State& state) {
  platform::FakeDisplays displays({{.id = 1, .main = true, .image = grab()}});
  capture::FramePipeline pipeline;
  for (auto _ : state) {
    auto url = capture::capture_display_jpeg(displays, std::nullopt, &pipeline);
    if (!url) state.SkipWithError(url.error().text.c_str());
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_CaptureDisplayJpeg_2880x1800)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the encoder alone, kept handle and buffer, on the reduced picture.
void BM_JpegEncodeFloor_1728x1080(benchmark::State& state) {
  std::vector<std::uint8_t> reduced(std::size_t{1728} * 1080 * 4);
  capture::Lanczos3Resizer().resize(grab().data.data(), 2880, 1800, grab().bytes_per_row, reduced.data(), 1728, 1080);
  tjhandle tj = tjInitCompress();
  unsigned long capacity = tjBufSize(1728, 1080, TJSAMP_444);
  unsigned char* buffer = tjAlloc(static_cast<int>(capacity));
  for (auto _ : state) {
    unsigned long size = capacity;
    if (tjCompress2(tj, reduced.data(), 1728, 1728 * 4, 1080, TJPF_BGRX, &buffer, &size, TJSAMP_444, 92,
                    TJFLAG_NOREALLOC) != 0)
      state.SkipWithError(tjGetErrorStr2(tj));
    benchmark::DoNotOptimize(buffer);
  }
  tjFree(buffer);
  tjDestroy(tj);
}
BENCHMARK(BM_JpegEncodeFloor_1728x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resize_2880x1800_To_1728x1080(benchmark::State& state) {
  const auto kernel = static_cast<capture::ResizeKernel>(state.range(0));
  if (!capture::resize_kernel_supported(kernel)) {
    state.SkipWithError("this CPU lacks the kernel");
    return;
  }
  state.SetLabel(std::string(capture::resize_kernel_name(kernel)));
  capture::Lanczos3Resizer resizer(kernel);
  std::vector<std::uint8_t> out(std::size_t{1728} * 1080 * 4);
  for (auto _ : state) {
    resizer.resize(grab().data.data(), 2880, 1800, grab().bytes_per_row, out.data(), 1728, 1080);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Resize_2880x1800_To_1728x1080)
    ->Arg(static_cast<int>(capture::ResizeKernel::scalar))
    ->Arg(static_cast<int>(capture::ResizeKernel::sse2))
    ->Arg(static_cast<int>(capture::ResizeKernel::avx2))
    ->Arg(static_cast<int>(capture::ResizeKernel::avx512))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
