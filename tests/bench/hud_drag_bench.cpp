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
using bench::report_drag_beside_bare;
using bench::timed_frame_step;
using Clock = bench::BenchClock;
constexpr int kSteps = 300;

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
    bare_us.push_back(timed_frame_step(gtk, next, [&] { (void)main->set_physical_position({700 + dx, 100 + dx / 2}); }));
  }
  (void)main_thread.call([&] { return main->set_physical_position({700, 100}); });

  // Both windows opened and docked under it as the bar's buttons do.
  main_thread.call([&] {
    gtk.dispatch("open_listen_window", *json::parse("{}"));
    gtk.dispatch("open_input_window", *json::parse("{}"));
  });
  // Where "listen" sits relative to "main", once both are shown: docking keeps this while the bar moves.
  auto docked_offset = [&]() -> std::optional<shell::PhysicalPosition> {
    return main_thread.call([&]() -> std::optional<shell::PhysicalPosition> {
      auto listen = gtk.app->window("listen");
      auto input = gtk.app->window("input");
      if (!listen || !input || !listen->is_visible() || !input->is_visible()) return std::nullopt;
      auto l = listen->outer_position();
      auto m = main->outer_position();
      if (!l || !m) return std::nullopt;
      return shell::PhysicalPosition{l->x - m->x, l->y - m->y};
    });
  };
  // The window manager places the windows a little after they are shown: take the offset once it has
  // held still for a few reads.
  std::optional<shell::PhysicalPosition> before;
  for (auto [until, still] = std::pair(Clock::now() + std::chrono::seconds(20), 0); still < 4 && Clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(25))) {
    auto now = docked_offset();
    still = now && before && now->x == before->x && now->y == before->y ? still + 1 : 0;
    before = now;
  }
  if (!before) {
    state.SkipWithError("the docked windows did not open");
    return;
  }
  auto main_at = [&] { return main_thread.call([&] { return main->outer_position(); }); };
  const auto main_before = main_at();

  main_thread.call([&] { gtk.dispatch("hud_drag_start", *json::parse(R"({"mouseX":710,"mouseY":110})")); });
  int step = 0;
  for (auto _ : state) {
    const int dx = step++ % 40;
    auto args = *json::parse(fmt::format(R"({{"mouseX":{},"mouseY":{}}})", 710 + dx, 110 + dx / 2));
    const double us = timed_frame_step(gtk, next, [&] { gtk.dispatch("hud_drag_move", std::move(args)); });
    drag_us.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  // One last step: the docked window must have come along, or the figures lie.
  main_thread.call([&] { gtk.dispatch("hud_drag_move", *json::parse(R"({"mouseX":760,"mouseY":150})")); });
  main_thread.call([&] { gtk.dispatch("hud_drag_end", *json::parse("{}")); });
  std::optional<shell::PhysicalPosition> after;
  auto followed = [&] {
    auto m = main_at();
    return after && m && main_before && (m->x != main_before->x || m->y != main_before->y) &&
           after->x == before->x && after->y == before->y;
  };
  for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until && !followed();
       std::this_thread::sleep_for(std::chrono::milliseconds(25)))
    after = docked_offset();
  if (!followed()) {
    const std::string seen = after ? fmt::format("({}, {})", after->x, after->y) : std::string("nowhere");
    const auto why = fmt::format("the docked \"listen\" did not follow the bar: offset ({}, {}) before the drag, {} after",
                                 before->x, before->y, seen);
    state.SkipWithError(why.c_str());
    return;
  }
  report_drag_beside_bare(state, drag_us, bare_us);
}
BENCHMARK(BM_HudDragMoveWithTwoDockedBesideBareMove)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return vrix::bench::run_gtk_benchmarks(argc, argv); }
