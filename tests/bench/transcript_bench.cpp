// One completed transcription arriving on a full transcript buffer (ten items of 6,000 characters):
// the whole handler the server-event dispatcher runs under the session lock, which the microphone
// thread also takes for every chunk. Beside it, a plain copy of the 60,000 buffered characters as
// the floor: the handler's cost should follow the new item's own 6,000 characters, not the buffer's.
#include <benchmark/benchmark.h>

#include <string>

#include "base/clock.hpp"
#include "realtime/realtime_state.hpp"
#include "shell/event_bus.hpp"

namespace {

using vrix::realtime::RealtimeRecord;

constexpr std::size_t kChars = 6'000;

// Speech-like text of exactly kChars characters, a few of them outside ASCII.
std::string item_text(std::size_t seed) {
  std::string out;
  const std::string words[] = {"réponse ", "question ", "the ", "team ", "delivered ", "projet ", "on ", "time. "};
  std::size_t count = 0;
  for (std::size_t i = seed; count < kChars; ++i) {
    for (unsigned char c : words[i % 8]) {
      if (count == kChars) break;
      out += static_cast<char>(c);
      if ((c & 0xc0) != 0x80) ++count;
    }
  }
  // Finish a character cut at the end.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xc0) == 0xc0) out.pop_back();
  return out;
}

class DroppingSink final : public vrix::shell::EventSink {
 public:
  void deliver(const vrix::shell::Event& event) noexcept override { benchmark::DoNotOptimize(event.payload.text.data()); }
};

void BM_CompletedTranscriptionOnFullBuffer(benchmark::State& state) {
  vrix::ManualClock clock;
  vrix::shell::EventBus bus;
  bus.add_sink(std::make_shared<DroppingSink>());
  RealtimeRecord r;
  std::size_t next = 0;
  auto complete_next = [&] {
    const auto id = "item_" + std::to_string(next);
    vrix::realtime::on_transcription_completed(r, bus, clock, id, 0, item_text(next));
    ++next;
  };
  for (int i = 0; i < 10; ++i) complete_next();
  // Each iteration's text is made outside the timed part; every item is new, so the buffer stays
  // full and the oldest item leaves it, as in a long session.
  for (auto _ : state) {
    state.PauseTiming();
    const auto id = vrix::json::Value("item_" + std::to_string(next));
    auto text = item_text(next++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(vrix::realtime::on_transcription_completed(r, bus, clock, id, 0, text));
  }
  state.counters["buffered_chars"] = static_cast<double>(vrix::realtime::recent_transcript_text(r.transcript.buffer).size());
}
BENCHMARK(BM_CompletedTranscriptionOnFullBuffer);

void BM_CopyOf60000Characters(benchmark::State& state) {
  std::string all;
  for (std::size_t i = 0; i < 10; ++i) all += item_text(i);
  for (auto _ : state) {
    std::string copy = all;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyOf60000Characters);

}  // namespace

BENCHMARK_MAIN();
