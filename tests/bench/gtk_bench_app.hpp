#pragma once
// The application on the real GTK desktop for the benchmarks, its event loop on a thread of its own
// (run them under an X display), and the percentile of a sample.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app.hpp"
#include "dispatcher.hpp"
#include "generated_context.hpp"
#include "gtk/gtk_desktop.hpp"
#include "run_events.hpp"

namespace vrix::bench {

// The application on the GTK desktop, its event loop on a thread of its own.
struct GtkApp {
  // `name` names its folder of program files under the temporary directory.
  explicit GtkApp(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    start();
  }

  std::filesystem::path dir;
  std::shared_ptr<gtk::Desktop> desktop;
  std::shared_ptr<shell::Application> app;
  std::thread loop;

  void start() {
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    gtk::DesktopOptions o;
    o.website_data_dir = (dir / "webview").string();
    o.website_cache_dir = (dir / "cache").string();
    desktop = std::make_shared<gtk::Desktop>(o);
    auto builder = application_builder(platform_from_environment);
    auto built = builder.build(generated_context(), desktop);
    if (!built) throw std::runtime_error(built.error().text);
    app = *built;
    desktop->attach(app);
    auto ready = std::make_shared<std::promise<void>>();
    loop = std::thread([this, builder = std::move(builder), ready]() mutable {
      builder.run(app, [ready](shell::Application& a, const shell::RunEvent& e) {
        on_run_event(a, e);
        if (e.kind == shell::RunEventKind::ready) ready->set_value();
      });
      // WebKit cannot see its run-loop thread end; the process ends from here instead.
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      std::_Exit(0);
    });
    ready->get_future().wait();
  }

  // One dispatch on the main thread, its answer taken there.
  void dispatch(const std::string& name, json::Parsed args) {
    shell::CommandCall call;
    call.name = name;
    call.arguments = std::move(args);
    call.window_label = "input";
    call.app = app;
    call.answer = shell::AnswerChannel([](shell::CommandAnswer a) { benchmark::DoNotOptimize(a.value.text); });
    vrix::invoke_dispatcher(call);
  }
};

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  return v[i];
}

using BenchClock = std::chrono::steady_clock;
inline constexpr auto kDisplayFrame = std::chrono::microseconds(16'667);

// Waits one display frame after the last step, then runs `f` on the main thread: its time there, in
// microseconds. Pacing by frames keeps each step as a pointer would send it, not back to back.
template <class F>
double timed_frame_step(GtkApp& gtk, BenchClock::time_point& next, F f) {
  next += kDisplayFrame;
  std::this_thread::sleep_until(next);
  return gtk.app->main_thread().call([&] {
    auto t0 = BenchClock::now();
    f();
    return std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count();
  });
}

// The p50 and p99 of the drag steps and of the bare moves, and their ratios, as the run's counters.
inline void report_drag_beside_bare(benchmark::State& state, const std::vector<double>& drag_us,
                                    const std::vector<double>& bare_us) {
  const double dp50 = percentile(drag_us, 0.5), dp99 = percentile(drag_us, 0.99);
  const double bp50 = percentile(bare_us, 0.5), bp99 = percentile(bare_us, 0.99);
  state.counters["drag_p50_us"] = dp50;
  state.counters["drag_p99_us"] = dp99;
  state.counters["bare_p50_us"] = bp50;
  state.counters["bare_p99_us"] = bp99;
  state.counters["ratio_p50"] = bp50 > 0 ? dp50 / bp50 : 0;
  state.counters["ratio_p99"] = bp99 > 0 ? dp99 / bp99 : 0;
}

// The benchmarks' main: the GTK loop's thread cannot be joined (see GtkApp), so the process ends here.
inline int run_gtk_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);
}

}  // namespace vrix::bench
