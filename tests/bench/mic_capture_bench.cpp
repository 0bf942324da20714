// The microphone data callback's conversion path (downmix, chunking, resampling to 24 kHz, 16-bit
// conversion and the hand-off to the capture task) for one second of 48 kHz stereo input in device
// buffers of 512 frames, next to a plain copy of the same samples as the floor, and next to libsoxr's
// high-quality 48 -> 24 kHz conversion of the same buffers (downmixed the same way, to 16-bit).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <soxr.h>

#include "realtime/mic_chunker.hpp"

namespace {

constexpr std::size_t kRate = 48'000;
constexpr std::size_t kChannels = 2;
constexpr std::size_t kBufferFrames = 512;

// One second of a stereo tone, as the device would deliver it.
const std::vector<float>& one_second() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(kRate * kChannels);
    for (std::size_t f = 0; f < kRate; ++f) {
      double t = static_cast<double>(f) / kRate;
      s[2 * f] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * 440.0 * t));
      s[2 * f + 1] = static_cast<float>(0.3 * std::sin(2.0 * 3.14159265358979 * 660.0 * t));
    }
    return s;
  }();
  return samples;
}

template <class F>
void for_each_buffer(const std::vector<float>& samples, F&& f) {
  const std::size_t step = kBufferFrames * kChannels;
  for (std::size_t at = 0; at < samples.size(); at += step)
    f(std::span<const float>(samples).subspan(at, std::min(step, samples.size() - at)));
}

void BM_MicCallbackOneSecond48kStereo(benchmark::State& state) {
  const auto& samples = one_second();
  auto [tx, rx] = vrix::realtime::chunk_channel();
  vrix::realtime::MicChunker chunker(std::move(tx), kChannels, kRate);
  std::size_t chunks = 0;
  for (auto _ : state) {
    for_each_buffer(samples, [&](std::span<const float> buffer) { chunker.push(buffer); });
    // The capture thread's side, so that the queue never fills and every chunk is really made.
    while (auto chunk = rx.try_recv()) {
      benchmark::DoNotOptimize(chunk->data());
      ++chunks;
    }
  }
  state.counters["chunks_per_second_of_audio"] =
      benchmark::Counter(static_cast<double>(chunks) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MicCallbackOneSecond48kStereo)->Unit(benchmark::kMicrosecond);

void BM_PlainCopyOneSecond48kStereo(benchmark::State& state) {
  const auto& samples = one_second();
  std::vector<float> out(samples.size());
  for (auto _ : state) {
    std::size_t at = 0;
    for_each_buffer(samples, [&](std::span<const float> buffer) {
      std::memcpy(out.data() + at, buffer.data(), buffer.size_bytes());
      at += buffer.size();
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainCopyOneSecond48kStereo)->Unit(benchmark::kMicrosecond);

void BM_SoxrOneSecond48kStereoTo24k(benchmark::State& state) {
  const auto& samples = one_second();
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t soxr = soxr_create(48000, 24000, 1, &error, &io, &quality, nullptr);
  if (error) {
    state.SkipWithError(error);
    return;
  }
  std::vector<float> mono(kBufferFrames);
  std::vector<std::int16_t> out(kBufferFrames);
  for (auto _ : state) {
    for_each_buffer(samples, [&](std::span<const float> buffer) {
      const std::size_t frames = buffer.size() / kChannels;
      for (std::size_t f = 0; f < frames; ++f) mono[f] = (-0.0f + buffer[2 * f] + buffer[2 * f + 1]) / 2.0f;
      std::size_t done = 0;
      soxr_process(soxr, mono.data(), frames, nullptr, out.data(), out.size(), &done);
      benchmark::DoNotOptimize(out.data());
    });
  }
  soxr_delete(soxr);
}
BENCHMARK(BM_SoxrOneSecond48kStereoTo24k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
