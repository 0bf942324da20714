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
    auto builder = application_builder();
    auto built = builder.build(generated_context(), desktop);
    if (!built) throw std::runtime_error(built.error());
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

}  // namespace vrix::bench
