// The listen session's transport on loopback TLS, against the realtime stand-in running in a process
// of its own (so only this process's CPU is counted) and one monotonic clock for both ends:
//
//   Latency       a chunk handed over (`append_message` put on the writer channel) until the stand-in
//                 has read its frame completely, 2,000 chunks one after another: p50 and p99.
//   CpuPerAudioS  60 s of 100 ms microphone chunks at 10x real time: CPU time of this process per
//                 second of audio.
//   Both beside a bare Beast client writing the same frames over the same TLS (the floor), with the
//   ratios as counters, and the thread switches of this process per chunk in the CPU run.
//
// The session's chunks come the captures' way: this thread stands for the audio device, whose
// chunks a capture task on the runtime takes from a chunk channel and hands to the writer. That
// one hand-off from the device to the runtime is one wake-up and one sleep more than the bare
// client's; anything above it is a wake-up the road should not make. Beside it, the same road with
// the writer woken through a post (another worker woken for every chunk), and chunks put on the
// writer channel by this thread directly.
//
// Run: build/dev/tests/realtime_transport_bench (needs build/dev/tools/standin/vrix-standin).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>
#include <numeric>
#include <thread>


#include "base/websocket.hpp"
#include "realtime/audio_chunk.hpp"
#include "realtime/realtime_state.hpp"
#include "realtime/transport.hpp"
#include "realtime_standin_process.hpp"
#include "base/async/runtime.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kLatencyChunks = 2000;
constexpr int kAudioSeconds = 60;
constexpr int kChunksPerSecond = 10;  // 100 ms chunks
constexpr int kSpeedUp = 10;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// 100 ms of a 440 Hz tone, 24 kHz mono 16-bit.
std::vector<std::int16_t> chunk_samples() {
  std::vector<std::int16_t> s(2400);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 24000.0));
  return s;
}

// The stand-in process, with the read instants of its newest connection's text frames.
struct Standin : vrix::bench::RealtimeStandinProcess {
  std::vector<std::int64_t> text_instants() const {
    std::vector<std::int64_t> out_ns;
    for (const auto& f : get("/standin/realtime/frames"))
      if (f["kind"] == "text") out_ns.push_back(f["atNs"].get<std::int64_t>());
    return out_ns;
  }
  // Waits until the newest connection holds `n` text frames.
  std::vector<std::int64_t> wait_texts(std::size_t n) const {
    for (;;) {
      auto t = text_instants();
      if (t.size() >= n) return t;
      std::this_thread::sleep_for(1ms);
    }
  }
};

Standin& standin() {
  static Standin s;
  return s;
}

// How the frames reach the socket: the session's writer channel and task, or a bare Beast stream.
class Path {
 public:
  virtual ~Path() = default;
  virtual void send(std::span<const std::int16_t> samples) = 0;
};

// Who puts the chunks on the writer channel.
enum class Road {
  // A capture task on the runtime, fed by a device thread through a chunk channel, as the microphone
  // is: the chunk handed over on the task's thread.
  capture_task,
  // The same task with the writer woken through a post to its strand, as every capture did before.
  capture_task_post,
  // The bench's own thread, outside the runtime.
  outside_thread,
};

class SessionPath final : public Path {
 public:
  explicit SessionPath(Road road) : runtime_(2, 1), road_(road) {
    auto& s = standin();
    auto origin = *vrix::websocket::parse_wss_origin(s.origin());
    auto c = runtime_.block_on(vrix::websocket::connect(runtime_.io(), origin, vrix::bench::kRealtimeTarget,
                                                        vrix::websocket::ConnectOptions{"Bearer " + s.mint(), s.ca(), 5s}));
    if (!c) throw std::runtime_error(c.error().text);
    connection_ = *c;
    auto [tx, rx] = vrix::realtime::ws_channel();
    sender_.emplace(std::move(tx));
    writer_ = vrix::realtime::WriterTask::spawn(std::move(rx), connection_, vrix::realtime::TransportTimings{});
    if (road_ != Road::outside_thread) {
      auto [chunk_tx, chunk_rx] = vrix::async::make_channel<vrix::realtime::AudioChunk>();
      chunks_.emplace(std::move(chunk_tx));
      runtime_.spawn(capture_task(std::move(chunk_rx), *sender_, road_ == Road::capture_task));
    }
  }
  ~SessionPath() override {
    chunks_.reset();
    sender_.reset();
    writer_->abort();
    connection_->drop();
    runtime_.shutdown(2s);
  }
  void send(std::span<const std::int16_t> samples) override {
    if (road_ == Road::outside_thread) {
      sender_->send(vrix::realtime::append_message(samples));
      return;
    }
    chunks_->try_send(vrix::realtime::AudioChunk(samples.begin(), samples.end()));
  }

 private:
  static boost::asio::awaitable<void> capture_task(vrix::async::Receiver<vrix::realtime::AudioChunk> chunks,
                                                   vrix::realtime::WsSender sender, bool hand_over) {
    while (auto chunk = co_await chunks.recv()) {
      auto message = vrix::realtime::append_message(*chunk);
      if (hand_over) sender.hand_over(std::move(message));
      else sender.send(std::move(message));
    }
  }

  vrix::async::Runtime runtime_;
  Road road_;
  std::shared_ptr<vrix::websocket::Connection> connection_;
  std::optional<vrix::realtime::WsSender> sender_;
  std::optional<vrix::async::Sender<vrix::realtime::AudioChunk>> chunks_;
  std::shared_ptr<vrix::realtime::WriterTask> writer_;
};

class BarePath final : public Path {
 public:
  BarePath() : client_(standin()) {}
  void send(std::span<const std::int16_t> samples) override {
    auto text = vrix::realtime::append_message_text(samples);
    client_.stream().write(boost::asio::buffer(text));
  }

 private:
  vrix::bench::BareRealtimeClient client_;
};

struct Figures {
  double p50_ms = 0, p99_ms = 0, cpu_ms_per_audio_s = 0, switches_per_chunk = 0, waits_per_chunk = 0;
};

Figures measure(Path& path) {
  Figures f;
  auto samples = chunk_samples();
  auto& s = standin();
  // Latency: one chunk at a time, the next once the stand-in has read the one before.
  std::vector<std::int64_t> sent;
  const std::size_t before = s.text_instants().size();
  for (std::size_t i = 0; i < kLatencyChunks; ++i) {
    sent.push_back(now_ns());
    path.send(samples);
    s.wait_texts(before + i + 1);
  }
  auto read = s.text_instants();
  std::vector<double> lat;
  for (std::size_t i = 0; i < kLatencyChunks; ++i) lat.push_back(static_cast<double>(read[before + i] - sent[i]) / 1e6);
  std::sort(lat.begin(), lat.end());
  f.p50_ms = lat[lat.size() / 2];
  f.p99_ms = lat[lat.size() * 99 / 100];

  // CPU: 60 s of audio, a chunk every 10 ms.
  const int chunks = kAudioSeconds * kChunksPerSecond;
  const auto period = std::chrono::microseconds(1'000'000 / (kChunksPerSecond * kSpeedUp));
  const std::size_t at_start = s.text_instants().size();
  const auto switches0 = vrix::bench::context_switches();
  const double cpu0 = cpu_seconds();
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < chunks; ++i) {
    path.send(samples);
    next += period;
    std::this_thread::sleep_until(next);
  }
  const double cpu1 = cpu_seconds();
  const auto switches1 = vrix::bench::context_switches();
  s.wait_texts(at_start + static_cast<std::size_t>(chunks));
  f.cpu_ms_per_audio_s = (cpu1 - cpu0) * 1000.0 / kAudioSeconds;
  f.switches_per_chunk = static_cast<double>(switches1.total() - switches0.total()) / chunks;
  f.waits_per_chunk = static_cast<double>(switches1.voluntary - switches0.voluntary) / chunks;
  return f;
}

Figures& bare_figures() {
  static Figures f = [] {
    BarePath bare;
    return measure(bare);
  }();
  return f;
}

void session_transport(benchmark::State& state, Road road) {
  Figures session;
  for (auto _ : state) {
    SessionPath path(road);
    session = measure(path);
  }
  const auto& bare = bare_figures();
  state.counters["p50_ms"] = session.p50_ms;
  state.counters["p99_ms"] = session.p99_ms;
  state.counters["cpu_ms_per_audio_s"] = session.cpu_ms_per_audio_s;
  state.counters["bare_p50_ms"] = bare.p50_ms;
  state.counters["bare_p99_ms"] = bare.p99_ms;
  state.counters["bare_cpu_ms_per_audio_s"] = bare.cpu_ms_per_audio_s;
  state.counters["switches_per_chunk"] = session.switches_per_chunk;
  state.counters["bare_switches_per_chunk"] = bare.switches_per_chunk;
  state.counters["waits_per_chunk"] = session.waits_per_chunk;
  state.counters["bare_waits_per_chunk"] = bare.waits_per_chunk;
  state.counters["p50_ratio"] = session.p50_ms / bare.p50_ms;
  state.counters["cpu_ratio"] = session.cpu_ms_per_audio_s / bare.cpu_ms_per_audio_s;
}

// The captures' road as the program runs it.
void BM_SessionTransport(benchmark::State& state) { session_transport(state, Road::capture_task); }
BENCHMARK(BM_SessionTransport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SessionTransport_WriterWokenByPost(benchmark::State& state) {
  session_transport(state, Road::capture_task_post);
}
BENCHMARK(BM_SessionTransport_WriterWokenByPost)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SessionTransport_FromOutsideThread(benchmark::State& state) { session_transport(state, Road::outside_thread); }
BENCHMARK(BM_SessionTransport_FromOutsideThread)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
