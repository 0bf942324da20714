// One dispatch of get_version: lookup, argument object, handler and answer, as a page's call runs it
// on the main thread.
#include <benchmark/benchmark.h>

#include "dispatcher.hpp"
#include "test_app.hpp"

namespace {

void BM_DispatchGetVersion(benchmark::State& state) {
  vrix::test::TestApp t;
  auto app = t.handle();
  auto args = *vrix::json::parse(R"({"unused":1})");
  t.on_main([&] {
    for (auto _ : state) {
      vrix::shell::CommandCall call;
      call.name = "get_version";
      call.arguments = args;
      call.window_label = "main";
      call.app = app;
      std::string out;
      call.answer = vrix::shell::AnswerChannel([&out](vrix::shell::CommandAnswer a) { out = std::move(a.value.text); });
      benchmark::DoNotOptimize(vrix::invoke_dispatcher(call));
      benchmark::DoNotOptimize(out);
    }
  });
}
BENCHMARK(BM_DispatchGetVersion);

void BM_LookupOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vrix::find_command("start_realtime_session"));
}
BENCHMARK(BM_LookupOnly);

}  // namespace

BENCHMARK_MAIN();
