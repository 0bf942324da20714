// The process entry: the real desktop or, with --headless, the line protocol on standard input and
// output; then the exit path (the runtime and the transfers ended, a requested restart) that no
// test goes through, which is why it lives in the program and not in the application library.
#include <linux/close_range.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "app.hpp"
#include "base/log.hpp"
#include "build_settings.hpp"
#include "desktop/dock_preferences.hpp"
#include "gtk/desktop_module.hpp"
#include "headless/headless_desktop.hpp"
#include "headless/line_protocol.hpp"
#include "run_events.hpp"
#include "updater/install.hpp"

namespace vrix {
namespace {

// The one read of the environment: everything below is handed this record.
Config config_from_environment() {
  return read_config([](const char* name) -> const char* { return std::getenv(name); });
}

// $XDG_DATA_HOME (or ~/.local/share) and $XDG_CACHE_HOME (or ~/.cache), each with the identifier.
std::string xdg_dir(const std::optional<std::string>& variable, const Config& config, const char* fallback) {
  std::string base = Config::non_empty(variable) ? *variable : config.home.value_or("/tmp") + fallback;
  return base + "/" + build::app_identifier;
}

// The program's path, resolved at start: after an update has swapped the program folder,
// /proc/self/exe names the old, removed file, and the restart must start the new one from the same path.
std::string executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("/proc/self/exe") : path.string();
}

void restart_if_requested(const std::shared_ptr<shell::Application>& app, const std::string& executable, char** argv) {
  if (!app->restart_requested()) return;
  std::fflush(nullptr);
  // The started program gets the default disposition back (headless mode ignores SIGPIPE), and no
  // descriptor of this one: whatever a library opened without close-on-exec is closed by the exec.
  std::signal(SIGPIPE, SIG_DFL);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execv(executable.c_str(), argv);
  std::fprintf(stderr, "vrix: restart failed: %s\n", std::strerror(errno));
  // A freshly installed version that cannot even be started gives way to the previous one.
  if (auto back = updater::roll_back_to_previous_version(*app->platform().install_location)) {
    execv(executable.c_str(), argv);
    std::fprintf(stderr, "vrix: restart failed: %s\n", std::strerror(errno));
  }
}

// Once this version has started (its setup step done), the one it replaced is not needed anymore.
void forget_replaced_version(shell::Application& app, const shell::RunEvent& e) {
  if (e.kind != shell::RunEventKind::ready) return;
  updater::forget_previous_version(*app.platform().install_location);
}

// The exit path of both runs: background work ends within its limit, transfers still under way end
// as cancelled and the transfer thread is joined, then a requested restart or the exit itself.
// `_Exit`, as background work (a hung keychain read) must not hold the process open.
[[noreturn]] void leave(const std::shared_ptr<shell::Application>& app, const std::string& executable, char** argv,
                        int code) {
  stop_background_work(*app, std::chrono::milliseconds(2000));
  restart_if_requested(app, executable, argv);
  std::fflush(nullptr);
  std::_Exit(code);
}

// The real desktop: GTK windows with web views, pages from the embedded table.
int run_desktop(int argc, char** argv, const std::string& executable, const Config& config) {
  gtk::DesktopOptions options;
  options.website_data_dir = xdg_dir(config.data_home, config, "/.local/share") + "/webview";
  options.website_cache_dir = xdg_dir(config.cache_home, config, "/.cache") + "/webview";
  options.page_console = config.page_console.has_value();
  apply_page_environment(options, config);
  auto icon = desktop::still_icon_png();
  options.icon_png.assign(icon.begin(), icon.end());
  auto desktop = gtk::load_desktop_module(std::filesystem::path(executable).parent_path().string(), options);
  if (!desktop) panic(desktop.error().text);

  auto builder = application_builder(platform_from_environment, std::vector<std::string>(argv, argv + argc));
  builder.environment(config);
  auto app = builder.build(build_config_on_large_stack(), desktop->desktop);
  if (!app) panic("building the application failed: " + app.error().text);
  desktop->attach(*app);
  int code = builder.run(*app, [](shell::Application& a, const shell::RunEvent& e) {
    on_run_event(a, e);
    forget_replaced_version(a, e);
  });
  leave(*app, executable, argv, code);
}

// The whole program; returns the process's exit status.
int run(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--headless") headless = true;

  const std::string executable = executable_path();
  const Config config = config_from_environment();
  if (!headless) return run_desktop(argc, argv, executable, config);

  // The protocol owns standard output in headless mode; log lines go to standard error.
  log::set_console(log::Console::stderr_stream);
  auto writer = std::make_shared<headless::LineWriter>(stdout);
  auto desktop = std::make_shared<headless::Desktop>(std::make_shared<headless::LineEventSink>(writer));

  auto builder = application_builder(headless_platform, std::vector<std::string>(argv, argv + argc));
  builder.environment(config);
  auto app = builder.build(build_config_on_large_stack(), desktop);
  if (!app) panic("building the application failed: " + app.error().text);

  headless::LineProtocol protocol(*app, writer);
  // A closed standard output ends the program through its exit path, not by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  writer->on_broken([weak = std::weak_ptr<shell::Application>(*app)] {
    if (auto a = weak.lock()) a->request_exit(0);
  });
  // Requests are read once the setup step is done, as a desktop delivers no page call before it.
  int code = builder.run(*app, [&protocol](shell::Application& a, const shell::RunEvent& e) {
    on_run_event(a, e);
    forget_replaced_version(a, e);
    if (e.kind == shell::RunEventKind::ready) protocol.start(STDIN_FILENO);
  });
  protocol.finish(std::chrono::seconds(1));
  writer->flush();
  leave(*app, executable, argv, code);
}

}  // namespace
}  // namespace vrix

int main(int argc, char** argv) { return vrix::run(argc, argv); }
