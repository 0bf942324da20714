// One step of a dock drag on the real GTK desktop: `dock_drag_move` through the dispatcher, on the
// main thread, once per display frame (as a page sends it while the pointer moves), beside a bare
// physical move of the same window. Reports the main thread's time per step: p50 and p99 of each and
// their ratio. Run it under an X display (DISPLAY set).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gtk_bench_app.hpp"

namespace {

using namespace vrix;
using bench::GtkApp;
using bench::report_drag_beside_bare;
using bench::timed_frame_step;
using Clock = bench::BenchClock;

void BM_DockDragMoveBesideBareMove(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  static GtkApp gtk("vrix-dock-bench");
  auto& main_thread = gtk.app->main_thread();
  auto input = main_thread.call([&] {
    auto main = gtk.app->window("main");
    (void)main->set_size(400, 60);
    (void)main->set_position(700, 100);
    shell::WindowOptions o;
    o.label = "input";
    o.width = 760;
    o.height = 400;
    auto w = gtk.app->windows().create(o);
    if (!w) throw std::runtime_error(w.error().text);
    (void)(*w)->set_position(720, 170);
    return *w;
  });
  main_thread.call([&] { gtk.dispatch("dock_drag_start", *json::parse(R"({"window":"input","mouseX":740,"mouseY":190})")); });

  std::vector<double> drag_us, bare_us;
  auto next = Clock::now();
  int step = 0;
  for (auto _ : state) {
    // Inside the zone, a few pixels further each frame, as a pointer moves.
    const int dx = step++ % 40;
    auto args = *json::parse(fmt::format(R"({{"window":"input","mouseX":{},"mouseY":{}}})", 740 + dx, 190 + dx / 2));
    const double drag = timed_frame_step(gtk, next, [&] { gtk.dispatch("dock_drag_move", std::move(args)); });
    const double bare = timed_frame_step(gtk, next, [&] { (void)input->set_physical_position({720 + dx, 170 + dx / 2}); });
    drag_us.push_back(drag);
    bare_us.push_back(bare);
    state.SetIterationTime(drag / 1e6);
  }
  main_thread.call([&] { gtk.dispatch("dock_drag_end", *json::parse(R"({"window":"input"})")); });
  report_drag_beside_bare(state, drag_us, bare_us);
}
BENCHMARK(BM_DockDragMoveBesideBareMove)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return vrix::bench::run_gtk_benchmarks(argc, argv); }
