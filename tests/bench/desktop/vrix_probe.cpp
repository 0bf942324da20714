// Start-up probe of this program: the real application (plug-ins, setup step, dispatcher, GTK desktop,
// pages from the embedded table), measured as probe.hpp describes.
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include "app.hpp"
#include "generated_context.hpp"
#include "gtk/gtk_desktop.hpp"
#include "probe.hpp"
#include "run_events.hpp"

// Starts the application, waits for the "main" page to load, then runs two scripts in it, the
// second from the answer to the first, and prints the figures. The process ends inside these
// callbacks, with status 0 only if the second script answered.
int main() {
  using namespace vrix;
  // The process id keeps the folders of simultaneous runs apart.
  auto dir = std::filesystem::temp_directory_path() / ("vrix-probe-" + std::to_string(::getpid()));
  gtk::DesktopOptions o;
  o.website_data_dir = (dir / "webview").string();
  o.website_cache_dir = (dir / "cache").string();
  auto desktop = std::make_shared<gtk::Desktop>(o);
  auto builder = application_builder(platform_from_environment);
  auto app = builder.build(build_config_on_large_stack(), desktop);
  if (!app) return 1;
  desktop->attach(*app);
  auto a = *app;
  builder.run(a, [desktop, a, dir](shell::Application& app_, const shell::RunEvent& e) {
    on_run_event(app_, e);
    if (e.kind != shell::RunEventKind::ready) return;
    desktop->when_loaded("main", [desktop, dir](Result<void> loaded) {
      if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().text.c_str());
        std::_Exit(1);
      }
      desktop->evaluate("main", bench::kFirstPaint, [desktop, dir](Result<std::string> window) {
        // Read before the second script is sent, so that script's time stays out of this figure.
        long long painted = bench::monotonic_us();
        std::string size = window ? *window : "null";
        desktop->evaluate("main", bench::kInvokeMedian, [painted, dir, size](Result<std::string> median) {
          bench::print_result(painted, median ? *median : "null", size);
          std::error_code ec;
          std::filesystem::remove_all(dir, ec);
          // _Exit runs no destructors, so the folder has to be removed before it.
          std::_Exit(median ? 0 : 1);
        });
      });
    });
  });
  // Reached only if the event loop returns before a callback has ended the process, so it counts
  // as failure.
  return 1;
}
