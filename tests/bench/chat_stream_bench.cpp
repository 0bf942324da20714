// The latency of one piece of streamed chat answer: from the stand-in's write of the first SSE chunk
// to the event sink's receipt of its "text-chat-chunk", over 1,000 `stream_chat` calls through the
// dispatcher against the in-process stand-in (logging as in the program), beside the bare work on
// the same bytes in the same run (line split, JSON read, payload build). Reported as counters: p50
// and p99 of both, in microseconds, and the ratio of the p50s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/json.hpp"
#include "base/log.hpp"
#include "chat/data_lines.hpp"
#include "chat_routes.hpp"
#include "server.hpp"
#include "service.hpp"
#include "shell/event_bus.hpp"
#include "test_app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kToken = "bench-token";

// Notes when the first chunk event of a call arrives.
class FirstChunkSink final : public vrix::shell::EventSink {
 public:
  void deliver(const vrix::shell::Event& e) noexcept override {
    if (e.name != "text-chat-chunk") return;
    std::lock_guard l(mutex_);
    if (!received_) received_ = Clock::now();
  }
  std::optional<Clock::time_point> take() {
    std::lock_guard l(mutex_);
    auto r = received_;
    received_.reset();
    return r;
  }

 private:
  std::mutex mutex_;
  std::optional<Clock::time_point> received_;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

const std::string kFirstChunk = vrix::standin::openai_delta_line("Hello there, ");

void BM_StreamChatFirstChunk(benchmark::State& state) {
  vrix::standin::Server server;
  auto model = std::make_shared<vrix::standin::AccountModel>();
  vrix::standin::install_service_routes(server, model);
  model->add_token(kToken);
  vrix::test::TestApp app(
      vrix::test::TestAppOptions{.environment = [&server](vrix::Config& c) { c.api_url = server.base_url(); }});
  auto sink = std::make_shared<FirstChunkSink>();
  app.app().events().add_sink(sink);
  const std::string args = R"({"messages":[{"role":"user","content":"Hi"}],"token":")" + std::string(kToken) + "\"}";

  std::atomic<Clock::rep> written{0};
  server.on("POST", std::string(vrix::standin::kOpenAiStreamPath), [&](const vrix::standin::RecordedRequest&) {
    auto reply = vrix::standin::sse_reply({kFirstChunk, vrix::standin::openai_delta_line("friend."), std::string(vrix::standin::kDoneLine)});
    reply.chunks[0].on_write = [&] { written = Clock::now().time_since_epoch().count(); };
    return reply;
  });

  std::vector<double> full, bare;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      auto answer = app.invoke("stream_chat", args);
      if (!answer.ok) {
        state.SkipWithError("stream_chat failed");
        return;
      }
      auto received = sink->take();
      if (!received) continue;
      full.push_back(std::chrono::duration<double, std::micro>(*received - Clock::time_point(Clock::duration(written.load()))).count());

      const auto start = Clock::now();
      vrix::chat::DataLines lines;
      std::string payload;
      lines.feed(kFirstChunk, [&](std::string_view data) {
        auto parsed = vrix::json::parse(data);
        const auto& content = parsed->value["choices"][0]["delta"]["content"];
        payload = vrix::json::Text::string(content.get_ref<const std::string&>()).text;
        return false;
      });
      benchmark::DoNotOptimize(payload);
      bare.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  if (full.empty()) {
    state.SkipWithError("no chunk event was timed");
    return;
  }
  state.counters["calls"] = static_cast<double>(full.size());
  state.counters["p50_us"] = percentile(full, 0.50);
  state.counters["p99_us"] = percentile(full, 0.99);
  state.counters["bare_p50_us"] = percentile(bare, 0.50);
  state.counters["bare_p99_us"] = percentile(bare, 0.99);
  state.counters["p50_ratio"] = percentile(full, 0.50) / std::max(percentile(bare, 0.50), 1e-9);
}
BENCHMARK(BM_StreamChatFirstChunk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
