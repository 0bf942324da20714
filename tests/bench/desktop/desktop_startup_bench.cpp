// Start-up benchmark, side by side in one run: this program's desktop against the smallest WebKitGTK
// program showing the same page. Each iteration starts the probe as a new process and reads its one
// JSON line: time from the spawn to the page's first paint, the page's median invoke round-trip over
// 1,000 calls, peak resident memory and the painted window's size. The minimal program's window takes
// the size of this program's first painted one. Needs an X display; the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "probe.hpp"

extern char** environ;

namespace {

struct Sample {
  double paint_ms = 0, invoke_us = 0, rss_mb = 0, helpers_mb = 0;
  int width = 0, height = 0;  // the painted window, in points
};
std::map<std::string, std::vector<Sample>> samples;

bool run_probe(const std::vector<std::string>& argv, Sample& out, std::string& error) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return error = "pipe failed", false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  long long spawned = vrix::bench::monotonic_us();
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return error = "cannot start " + argv[0], false;
  }
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  auto line = text.rfind("{\"paint_at_us\"");
  if (line == std::string::npos) return error = argv[0] + " printed no result: " + text.substr(0, 300), false;
  auto j = nlohmann::json::parse(text.substr(line, text.find('\n', line) - line), nullptr, false);
  if (j.is_discarded() || j["invoke_median_us"].is_null()) return error = "bad result: " + text.substr(line, 300), false;
  out.paint_ms = static_cast<double>(j["paint_at_us"].get<long long>() - spawned) / 1000.0;
  out.invoke_us = j["invoke_median_us"].get<double>();
  out.rss_mb = j["peak_rss_kb"].get<double>() / 1024.0;
  out.helpers_mb = j["helpers_peak_rss_kb"].get<double>() / 1024.0;
  const auto& window = j["window"];
  if (!window.is_array() || window.size() != 2 || !window[0].is_number() || !window[1].is_number())
    return error = "no painted window size: " + text.substr(line, 300), false;
  out.width = window[0].get<int>();
  out.height = window[1].get<int>();
  return true;
}

void BM_Startup(benchmark::State& state, std::string name, std::vector<std::string> argv) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display (DISPLAY is not set)");
    return;
  }
  Sample sum;
  int n = 0;
  for (auto _ : state) {
    Sample s;
    std::string error;
    if (!run_probe(argv, s, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(s.paint_ms / 1000.0);
    samples[name].push_back(s);
    sum.paint_ms += s.paint_ms, sum.invoke_us += s.invoke_us, sum.rss_mb += s.rss_mb, sum.helpers_mb += s.helpers_mb;
    ++n;
  }
  state.counters["first_paint_ms"] = sum.paint_ms / n;
  state.counters["invoke_median_us"] = sum.invoke_us / n;
  state.counters["peak_rss_MiB"] = sum.rss_mb / n;
  state.counters["helpers_peak_rss_MiB"] = sum.helpers_mb / n;
  state.counters["window_width"] = samples[name].back().width;
  state.counters["window_height"] = samples[name].back().height;
}

double mean(const std::vector<Sample>& v, double Sample::*field) {
  double s = 0;
  for (auto& x : v) s += x.*field;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin = VRIX_BENCH_DIR;
  // The anchor paints a window of the size of the program's first painted one (its first screen may
  // cover the whole display), read from a first run of the program that also warms the caches.
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display (DISPLAY is not set)\n");
    return 1;
  }
  Sample first;
  std::string error;
  if (!run_probe({bin + "/vrix_startup_probe"}, first, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string width = std::to_string(first.width), height = std::to_string(first.height);
  // Alternating runs of the two, so that a slow moment of the machine does not favour one.
  for (int i = 0; i < 2; ++i) {
    benchmark::RegisterBenchmark(("startup/vrix/" + std::to_string(i)).c_str(), BM_Startup, std::string("vrix"),
                                 std::vector<std::string>{bin + "/vrix_startup_probe"})
        ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("startup/minimal_webkitgtk/" + std::to_string(i)).c_str(), BM_Startup,
                                 std::string("minimal"),
                                 std::vector<std::string>{bin + "/minimal_webview_probe", VRIX_UI_DIST, width, height})
        ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& a = samples["vrix"];
  auto& b = samples["minimal"];
  if (!a.empty() && !b.empty()) {
    std::printf("\nratios (this program / minimal WebKitGTK program), %zu + %zu runs, windows %dx%d / %dx%d points:\n",
                a.size(), b.size(), a.back().width, a.back().height, b.back().width, b.back().height);
    std::printf("  first paint      %.2f  (%.1f ms / %.1f ms)\n", mean(a, &Sample::paint_ms) / mean(b, &Sample::paint_ms),
                mean(a, &Sample::paint_ms), mean(b, &Sample::paint_ms));
    std::printf("  invoke median    %.2f  (%.1f us / %.1f us)\n", mean(a, &Sample::invoke_us) / mean(b, &Sample::invoke_us),
                mean(a, &Sample::invoke_us), mean(b, &Sample::invoke_us));
    std::printf("  peak RSS         %.2f  (%.1f MiB / %.1f MiB)\n", mean(a, &Sample::rss_mb) / mean(b, &Sample::rss_mb),
                mean(a, &Sample::rss_mb), mean(b, &Sample::rss_mb));
    std::printf("  helpers peak RSS %.2f  (%.1f MiB / %.1f MiB)\n", mean(a, &Sample::helpers_mb) / mean(b, &Sample::helpers_mb),
                mean(a, &Sample::helpers_mb), mean(b, &Sample::helpers_mb));
  }
  return 0;
}
