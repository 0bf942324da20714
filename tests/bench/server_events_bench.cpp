// Server events from the realtime stand-in (a process of its own, one monotonic clock for both ends)
// to the page events they cause, over loopback TLS:
//
//   Session  the listen session's reader and server-event dispatcher in the real application, a
//            frame written by the stand-in until its "realtime:transcript-delta" or
//            "realtime:answer-chunk" reaches an event sink.
//   Bare     the floor: a bare Beast client reading the same frames and running json::parse.
//
// One script of 2,000 frames: transcription deltas over 10 items interleaved with the deltas of one
// bound answer. Played paced (one per millisecond) and back to back; p50, p99, max, the ratio of the
// p50s, frames per second and the thread switches of this process per frame as counters.
//
// Run: build/dev/tests/server_events_bench (needs build/dev/tools/standin/vrix-standin).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/websocket.hpp"
#include "realtime/listen_requests.hpp"
#include "realtime/realtime_state.hpp"
#include "realtime/server_events.hpp"
#include "realtime/transport.hpp"
#include "realtime_standin_process.hpp"
#include "shell/application.hpp"
#include "shell/event_bus.hpp"
#include "base/async/runtime.hpp"
#include "test_app.hpp"

namespace {

using namespace std::chrono_literals;
namespace beast = boost::beast;

constexpr std::size_t kFrames = 2000;
constexpr const char* kGeneration = "gen-bench";
constexpr const char* kResponse = "resp-bench";

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frame i: a transcription delta of item i % 10 for even i, a delta of the bound answer for odd i.
nlohmann::json bench_frame(std::size_t i) {
  const std::string text = "word" + std::to_string(i) + " ";
  if (i % 2 == 0)
    return {{"type", "conversation.item.input_audio_transcription.delta"},
            {"item_id", "item-" + std::to_string((i / 2) % 10)},
            {"content_index", 0},
            {"delta", text}};
  return {{"type", "response.output_text.delta"}, {"response_id", kResponse}, {"delta", text}};
}

// Two replies: to "bench.paced" the frames 1 ms apart, to "bench.burst" back to back; each first
// binds the answer to the request the session has in flight.
std::filesystem::path write_script() {
  nlohmann::json script = nlohmann::json::array();
  for (auto [trigger, delay] : {std::pair{"bench.paced", 1}, std::pair{"bench.burst", 0}}) {
    nlohmann::json send = nlohmann::json::array();
    send.push_back({{"event",
                     {{"type", "response.created"},
                      {"response", {{"id", kResponse}, {"metadata", {{"generation_id", kGeneration}}}}}}}});
    for (std::size_t i = 0; i < kFrames; ++i) send.push_back({{"delayMs", delay}, {"event", bench_frame(i)}});
    script.push_back({{"after", {{"type", trigger}}}, {"send", send}});
  }
  auto path = std::filesystem::temp_directory_path() / ("vrix-server-events-bench-" + std::to_string(getpid()) + ".json");
  std::ofstream(path) << script.dump();
  return path;
}

// The stand-in process playing the script, with the write instants of its newest connection's deltas.
struct Standin {
  Standin() : script(write_script()), process({"--realtime-script", script.string()}) {}
  ~Standin() { std::filesystem::remove(script); }
  std::vector<std::int64_t> delta_instants() const {
    std::vector<std::int64_t> at;
    for (const auto& f : process.get("/standin/realtime/sent"))
      if (f["type"] != "response.created") at.push_back(f["atNs"].get<std::int64_t>());
    return at;
  }

  std::filesystem::path script;
  vrix::bench::RealtimeStandinProcess process;
};

Standin& standin() {
  static Standin s;
  return s;
}

// The instants at which frames became visible to their consumer, in arrival order.
class Arrivals {
 public:
  void add() {
    std::lock_guard l(mutex_);
    at_.push_back(now_ns());
  }
  std::vector<std::int64_t> wait(std::size_t n) const {
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      {
        std::lock_guard l(mutex_);
        if (at_.size() >= n || std::chrono::steady_clock::now() > until) return at_;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::int64_t> at_;
};

class DeltaSink final : public vrix::shell::EventSink {
 public:
  explicit DeltaSink(Arrivals& arrivals) : arrivals_(arrivals) {}
  void deliver(const vrix::shell::Event& event) noexcept override {
    if (event.name == "realtime:transcript-delta" || event.name == "realtime:answer-chunk") arrivals_.add();
  }

 private:
  Arrivals& arrivals_;
};

// Receives one played script and hands back the arrival instants.
class Path {
 public:
  virtual ~Path() = default;
  virtual std::vector<std::int64_t> play(const std::string& trigger) = 0;
};

// The program's road: the reader and dispatcher of a session whose record has one request in flight.
class SessionPath final : public Path {
 public:
  SessionPath() {
    app_.app().events().add_sink(std::make_shared<DeltaSink>(arrivals_));
    runtime_.emplace(2, 1);
    auto& s = standin().process;
    auto origin = *vrix::websocket::parse_wss_origin(s.origin());
    auto c = runtime_->block_on(vrix::websocket::connect(runtime_->io(), origin, vrix::bench::kRealtimeTarget,
                                                         vrix::websocket::ConnectOptions{"Bearer " + s.mint(), s.ca(), 5s}));
    if (!c) throw std::runtime_error(c.error().text);
    connection_ = *c;
    auto [tx, rx] = vrix::realtime::ws_channel();
    sender_.emplace(tx);
    state_ = app_.app().state().get<vrix::realtime::RealtimeState>();
    {
      auto lock = state_->lock();
      auto& r = **lock;
      r.active = true;
      r.writer = tx;
      r.requests.requests = {vrix::realtime::ListenRequest{.id = "A", .task_id = "A", .question = "What is a mutex?"}};
      vrix::realtime::start_generation(r.requests, "A", kGeneration);
    }
    writer_ = vrix::realtime::WriterTask::spawn(std::move(rx), connection_, vrix::realtime::TransportTimings{});
    vrix::realtime::spawn_realtime_reader(vrix::realtime::ReaderContext{app_.handle(), state_, tx, ""}, connection_,
                                          writer_, vrix::realtime::TransportTimings{});
  }
  ~SessionPath() override {
    {
      auto lock = state_->lock();
      **lock = vrix::realtime::RealtimeRecord{};  // no longer current: the end step leaves the app alone
    }
    sender_.reset();
    writer_->abort();
    connection_->drop();
    runtime_->shutdown(2s);
  }
  std::vector<std::int64_t> play(const std::string& trigger) override {
    sender_->send(vrix::realtime::WsMessage::text_frame(nlohmann::json{{"type", trigger}}.dump()));
    return arrivals_.wait(kFrames);
  }

 private:
  vrix::test::TestApp app_;
  Arrivals arrivals_;
  std::optional<vrix::async::Runtime> runtime_;
  std::shared_ptr<vrix::realtime::RealtimeState> state_;
  std::shared_ptr<vrix::websocket::Connection> connection_;
  std::optional<vrix::realtime::WsSender> sender_;
  std::shared_ptr<vrix::realtime::WriterTask> writer_;
};

class BarePath final : public Path {
 public:
  BarePath() : client_(standin().process) {}
  std::vector<std::int64_t> play(const std::string& trigger) override {
    auto& ws = client_.stream();
    auto text = nlohmann::json{{"type", trigger}}.dump();
    ws.write(boost::asio::buffer(text));
    std::vector<std::int64_t> at;
    std::size_t parsed = 0;
    while (at.size() < kFrames) {
      beast::flat_buffer buffer;
      ws.read(buffer);
      auto frame = vrix::json::parse(beast::buffers_to_string(buffer.data()));
      if (!frame) continue;
      ++parsed;
      if (frame->value.value("type", std::string()) == "response.created") continue;
      at.push_back(now_ns());
    }
    benchmark::DoNotOptimize(parsed);
    return at;
  }

 private:
  vrix::bench::BareRealtimeClient client_;
};

struct Figures {
  double p50_ms = 0, p99_ms = 0, max_ms = 0, frames_per_s = 0, switches_per_frame = 0, waits_per_frame = 0;
  std::size_t missing = 0;
};

Figures measure(Path& path, const std::string& trigger) {
  const auto switches0 = vrix::bench::context_switches();
  auto arrived = path.play(trigger);
  const auto switches1 = vrix::bench::context_switches();
  auto written = standin().delta_instants();
  Figures f;
  f.switches_per_frame = static_cast<double>(switches1.total() - switches0.total()) / kFrames;
  f.waits_per_frame = static_cast<double>(switches1.voluntary - switches0.voluntary) / kFrames;
  const std::size_t n = std::min({arrived.size(), written.size(), kFrames});
  f.missing = kFrames - n;
  if (n == 0) return f;
  std::vector<double> lat;
  for (std::size_t i = 0; i < n; ++i) lat.push_back(static_cast<double>(arrived[i] - written[i]) / 1e6);
  std::sort(lat.begin(), lat.end());
  f.p50_ms = lat[lat.size() / 2];
  f.p99_ms = lat[lat.size() * 99 / 100];
  f.max_ms = lat.back();
  const double span_s = static_cast<double>(arrived[n - 1] - written[0]) / 1e9;
  f.frames_per_s = span_s > 0 ? static_cast<double>(n) / span_s : 0;
  return f;
}

void report(benchmark::State& state, const Figures& session, const Figures& bare) {
  state.counters["p50_ms"] = session.p50_ms;
  state.counters["p99_ms"] = session.p99_ms;
  state.counters["max_ms"] = session.max_ms;
  state.counters["frames_per_s"] = session.frames_per_s;
  state.counters["missing"] = static_cast<double>(session.missing);
  state.counters["switches_per_frame"] = session.switches_per_frame;
  state.counters["bare_switches_per_frame"] = bare.switches_per_frame;
  state.counters["waits_per_frame"] = session.waits_per_frame;
  state.counters["bare_waits_per_frame"] = bare.waits_per_frame;
  state.counters["bare_p50_ms"] = bare.p50_ms;
  state.counters["bare_p99_ms"] = bare.p99_ms;
  state.counters["bare_max_ms"] = bare.max_ms;
  state.counters["bare_frames_per_s"] = bare.frames_per_s;
  state.counters["p50_ratio"] = bare.p50_ms > 0 ? session.p50_ms / bare.p50_ms : 0;
}

void run(benchmark::State& state, const std::string& trigger) {
  Figures session, bare;
  for (auto _ : state) {
    {
      SessionPath path;
      session = measure(path, trigger);
    }
    BarePath floor;
    bare = measure(floor, trigger);
  }
  report(state, session, bare);
}

void BM_ServerEventsPaced(benchmark::State& state) { run(state, "bench.paced"); }
void BM_ServerEventsBackToBack(benchmark::State& state) { run(state, "bench.burst"); }
BENCHMARK(BM_ServerEventsPaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ServerEventsBackToBack)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One answer of 4,000 characters in 1,000 fragments of four, through the server-event dispatcher
// under the session lock (the frames already read): what each fragment costs and how many bytes
// the events carry to the pages per answer. The floor is the bare parse of the same frames.
constexpr std::size_t kAnswerFragments = 1000;

std::vector<std::string> answer_frames() {
  std::vector<std::string> frames;
  const std::string words[] = {"Cela ", "dépend ", "du ", "verrou", "; the ", "mutex ", "guards ", "one \"x\" "};
  std::string all;
  for (std::size_t i = 0; vrix::text::scalar_count(all) < 4 * kAnswerFragments; ++i) all += words[i % 8];
  for (std::size_t i = 0; i < kAnswerFragments; ++i) {
    const auto fragment = vrix::text::truncate_scalars(all, 4);
    all.erase(0, fragment.size());
    frames.push_back(nlohmann::json{{"type", "response.output_text.delta"}, {"response_id", kResponse}, {"delta", fragment}}.dump());
  }
  return frames;
}

class CountingSink final : public vrix::shell::EventSink {
 public:
  void deliver(const vrix::shell::Event& event) noexcept override {
    bytes += event.name.size() + event.payload.text.size();
    if (event.name == vrix::realtime::kRequestUpdatedEvent) request_bytes += event.payload.text.size();
  }
  std::size_t bytes = 0;
  std::size_t request_bytes = 0;
};

void BM_AnswerOf4000CharactersIn1000Fragments(benchmark::State& state) {
  using namespace vrix::realtime;
  const auto frames = answer_frames();
  auto clock = std::make_shared<vrix::ManualClock>();
  RealtimeState session{clock};
  vrix::shell::EventBus bus;
  auto sink = std::make_shared<CountingSink>();
  bus.add_sink(sink);
  auto channel = ws_channel();
  ServerEventContext ctx{session, bus, channel.first, "", [](std::string_view, std::uint64_t) { return vrix::Result<void>{}; }};
  auto start_answer = [&] {
    auto lock = session.lock();
    auto& r = **lock;
    r = RealtimeRecord{};
    r.active = true;
    r.writer = channel.first;
    r.requests.requests = {ListenRequest{.id = "A", .task_id = "A", .question = "What is a mutex?"}};
    start_generation(r.requests, "A", kGeneration);
    r.requests.bound_response_id = kResponse;
  };
  std::size_t answers = 0;
  for (auto _ : state) {
    state.PauseTiming();
    start_answer();
    sink->bytes = sink->request_bytes = 0;
    state.ResumeTiming();
    for (const auto& frame : frames) apply_server_event(ctx, frame);
    ++answers;
  }
  state.counters["page_bytes_per_answer"] = static_cast<double>(sink->bytes);
  state.counters["request_updated_bytes_per_answer"] = static_cast<double>(sink->request_bytes);
  state.counters["ns_per_fragment"] =
      benchmark::Counter(static_cast<double>(answers * kAnswerFragments), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnswerOf4000CharactersIn1000Fragments)->Unit(benchmark::kMillisecond);

void BM_BareParseOf1000AnswerFragments(benchmark::State& state) {
  const auto frames = answer_frames();
  for (auto _ : state)
    for (const auto& frame : frames) benchmark::DoNotOptimize(vrix::json::parse(frame));
}
BENCHMARK(BM_BareParseOf1000AnswerFragments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
