// One tick of the listening animation on the real GTK desktop: the main thread's work for one frame
// (`set_dock_icon_frame`: the PNG read, its 64 x 64 copy and the icon of every window) beside
// decoding the same PNG alone. Reports each one's p50 and their ratio. Run it under an X display.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/image.hpp"
#include "desktop/dock_preferences.hpp"
#include "gtk_bench_app.hpp"

namespace {

using namespace vrix;
using Clock = std::chrono::steady_clock;

void BM_AnimationTickBesideDecodingTheFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  static bench::GtkApp gtk("vrix-icon-bench");
  const auto& frames = desktop::dock_frames("classic");
  if (frames.empty()) {
    state.SkipWithError("no animation frames");
    return;
  }
  const std::uint64_t generation = desktop::dock_listening(*gtk.app).generation.load();
  std::vector<double> tick_us, decode_us;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& frame = frames[i++ % frames.size()];
    auto tick = gtk.app->main_thread().call([&] {
      auto t0 = Clock::now();
      desktop::set_dock_icon_frame(*gtk.app, frame, generation);
      return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    });
    auto t0 = Clock::now();
    auto decoded = image::decode_png(frame);
    benchmark::DoNotOptimize(decoded);
    decode_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    tick_us.push_back(tick);
    state.SetIterationTime(tick / 1e6);
  }
  const double t50 = bench::percentile(tick_us, 0.5), d50 = bench::percentile(decode_us, 0.5);
  state.counters["tick_p50_us"] = t50;
  state.counters["decode_p50_us"] = d50;
  state.counters["ratio_p50"] = d50 > 0 ? t50 / d50 : 0;
}
BENCHMARK(BM_AnimationTickBesideDecodingTheFrame)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);  // the GTK loop's thread cannot be joined
}
