// The context block of a question-detection request with 40,000 characters of documents, built once
// per speech turn under the session lock, beside one write of the same uncut object as its floor.
#include <benchmark/benchmark.h>

#include "base/json.hpp"
#include "realtime/answer_presentation.hpp"
#include "realtime/listen_context.hpp"
#include "realtime/session_instructions.hpp"

namespace {

std::string documents() {
  std::string line = "Senior engineer, 2019-2024: led the \"payments\" team; C++, SQL, Kubernetes.\n";
  std::string out;
  while (out.size() < 40000) out += line;
  out.resize(40000);
  return out;
}

std::string context_json() {
  vrix::realtime::ListenContext c;
  c.mode = "interview";
  c.response_style = "auto";
  c.response_length = "balanced";
  c.description = "Backend interview at a bank";
  c.keywords = std::vector<std::string>{"C++", "latency", "SQL"};
  return vrix::realtime::listen_context_json(c);
}

void BM_BuildAnswerPresentation(benchmark::State& state) {
  const std::string docs = documents();
  const std::string prefs = context_json();
  for (auto _ : state) benchmark::DoNotOptimize(vrix::realtime::build_answer_presentation(prefs, docs));
}
BENCHMARK(BM_BuildAnswerPresentation);

void BM_WriteSameObjectOnce(benchmark::State& state) {
  vrix::json::Value block = vrix::json::Value::object();
  block["documents"] = documents();
  block["preferences"] = vrix::json::parse(context_json())->value;
  block["presentation"] = std::string(vrix::realtime::instruction_text::kPresentationRules);
  for (auto _ : state) benchmark::DoNotOptimize(vrix::json::write(block));
}
BENCHMARK(BM_WriteSameObjectOnce);

}  // namespace

BENCHMARK_MAIN();
