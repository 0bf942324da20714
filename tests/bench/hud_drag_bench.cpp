// One step of a bar drag on the real GTK desktop: `hud_drag_move` through the dispatcher, on the main
// thread, once per display frame, with "listen" and "input" docked under "main" (the window layer
// carries both along), beside a bare physical move of "main" alone before anything is docked.
// Reports the main thread's time per step: p50 and p99 of each and their ratio. Run it under an X
// display (DISPLAY set).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gtk_bench_app.hpp"

namespace {

using namespace vrix;
using bench::GtkApp;
using bench::percentile;
using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::microseconds(16'667);
constexpr int kSteps = 300;

// The main thread's time for `f`, in microseconds, one frame after the last step.
template <class F>
double timed_step(GtkApp& gtk, Clock::time_point& next, F f) {
  next += kFrame;
  std::this_thread::sleep_until(next);
  return gtk.app->main_thread().call([&] {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  });
}

void BM_HudDragMoveWithTwoDockedBesideBareMove(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  static GtkApp gtk("vrix-hud-drag-bench");
  auto& main_thread = gtk.app->main_thread();
  auto main = main_thread.call([&] {
    auto w = gtk.app->window("main");
    (void)w->set_size(400, 60);
    (void)w->set_position(700, 100);
    return w;
  });

  // "main" alone, moved straight through the window layer.
  std::vector<double> bare_us, drag_us;
  auto next = Clock::now();
  for (int step = 0; step < kSteps; ++step) {
    const int dx = step % 40;
    bare_us.push_back(timed_step(gtk, next, [&] { (void)main->set_physical_position({700 + dx, 100 + dx / 2}); }));
  }
  (void)main_thread.call([&] { return main->set_physical_position({700, 100}); });

  // Both windows opened and docked under it as the bar's buttons do.
  main_thread.call([&] {
    gtk.dispatch("open_listen_window", *json::parse("{}"));
    gtk.dispatch("open_input_window", *json::parse("{}"));
  });
  auto docked_position = [&]() -> std::optional<shell::PhysicalPosition> {
    return main_thread.call([&]() -> std::optional<shell::PhysicalPosition> {
      auto listen = gtk.app->window("listen");
      auto input = gtk.app->window("input");
      if (!listen || !input || !listen->is_visible() || !input->is_visible()) return std::nullopt;
      auto p = listen->outer_position();
      return p ? std::optional(*p) : std::nullopt;
    });
  };
  for (auto until = Clock::now() + std::chrono::seconds(20); !docked_position() && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  auto before = docked_position();
  if (!before) {
    state.SkipWithError("the docked windows did not open");
    return;
  }

  main_thread.call([&] { gtk.dispatch("hud_drag_start", *json::parse(R"({"mouseX":710,"mouseY":110})")); });
  int step = 0;
  for (auto _ : state) {
    const int dx = step++ % 40;
    auto args = *json::parse(fmt::format(R"({{"mouseX":{},"mouseY":{}}})", 710 + dx, 110 + dx / 2));
    const double us = timed_step(gtk, next, [&] { gtk.dispatch("hud_drag_move", std::move(args)); });
    drag_us.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  // One last step of a known size: the docked window must have come along, or the figures lie.
  main_thread.call([&] { gtk.dispatch("hud_drag_move", *json::parse(R"({"mouseX":760,"mouseY":150})")); });
  main_thread.call([&] { gtk.dispatch("hud_drag_end", *json::parse("{}")); });
  std::optional<shell::PhysicalPosition> after;
  for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(25))) {
    after = docked_position();
    if (after && after->x == before->x + 50 && after->y == before->y + 40) break;
  }
  if (!after || after->x != before->x + 50 || after->y != before->y + 40) {
    state.SkipWithError("the docked \"listen\" did not follow the bar");
    return;
  }
  const double dp50 = percentile(drag_us, 0.5), dp99 = percentile(drag_us, 0.99);
  const double bp50 = percentile(bare_us, 0.5), bp99 = percentile(bare_us, 0.99);
  state.counters["drag_p50_us"] = dp50;
  state.counters["drag_p99_us"] = dp99;
  state.counters["bare_p50_us"] = bp50;
  state.counters["bare_p99_us"] = bp99;
  state.counters["ratio_p50"] = bp50 > 0 ? dp50 / bp50 : 0;
  state.counters["ratio_p99"] = bp99 > 0 ? dp99 / bp99 : 0;
}
BENCHMARK(BM_HudDragMoveWithTwoDockedBesideBareMove)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);  // the GTK loop's thread cannot be joined (see GtkApp)
}
