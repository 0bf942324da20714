#include "app.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "account/service_api.hpp"
#include "audio/audio_input.hpp"
#include "base/async/large_stack.hpp"
#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "build_settings.hpp"
#include "desktop/dock_preferences.hpp"
#include "dispatcher.hpp"
#include "displays/x11_displays.hpp"
#include "generated_context.hpp"
#include "gtk/desktop_module.hpp"
#include "headless/headless_desktop.hpp"
#include "headless/line_protocol.hpp"
#include "identity/identity.hpp"
#include "keychain/keychain.hpp"
#include "notch/screen_tops.hpp"
#include "opener/url_opener.hpp"
#include "permissions/permissions.hpp"
#include "plugins/capture_protection.hpp"
#include "plugins/deep_link.hpp"
#include "plugins/dialog.hpp"
#include "plugins/floating_panel.hpp"
#include "plugins/opener.hpp"
#include "plugins/process.hpp"
#include "plugins/settings_store.hpp"
#include "plugins/single_instance.hpp"
#include "realtime/session_commands.hpp"
#include "shell/content_security.hpp"
#include "shell/page_bridge.hpp"
#include "plugins/updater.hpp"
#include "process/process_spawner.hpp"
#include "run_events.hpp"
#include "updater/install.hpp"
#include "setup.hpp"
#include "shortcuts/shortcut_backend.hpp"
#include "cursor/private_cursor.hpp"

namespace vrix {

namespace {

// The primary display's size in points, when the display system names one.
std::optional<std::pair<double, double>> primary_display_size(platform::Displays& displays) {
  auto ids = displays.active_displays(platform::kMaxActiveDisplays);
  if (!ids) return std::nullopt;
  for (auto id : *ids)
    if (displays.is_main(id)) {
      auto b = displays.bounds(id);
      return std::pair{b.width, b.height};
    }
  return std::nullopt;
}

// VRIX_DEV_NOTCH=<x>,<width>: a notch to try the notch window with; otherwise no screen has one.
std::shared_ptr<platform::ScreenTops> screen_tops_from_environment(const std::shared_ptr<platform::Displays>& displays) {
  const char* text = std::getenv("VRIX_DEV_NOTCH");
  if (!text || !*text) return std::make_shared<platform::FixedScreenTops>(std::vector<platform::ScreenTop>{});
  auto notch = platform::parse_dev_notch(text);
  if (!notch) {
    log::warn("app_lib", "VRIX_DEV_NOTCH is not <x>,<width>: {}", text);
    return std::make_shared<platform::FixedScreenTops>(std::vector<platform::ScreenTop>{});
  }
  std::weak_ptr<platform::Displays> weak = displays;
  return std::make_shared<platform::DevNotchScreenTops>(
      notch->first, notch->second, [weak]() -> std::optional<std::pair<double, double>> {
        auto d = weak.lock();
        return d ? primary_display_size(*d) : std::nullopt;
      });
}

// Everything but the global shortcuts, which only the desktop can grab.
platform::Platform platform_without_shortcuts(shell::Application& app) {
  platform::Platform p;
  p.audio_input = platform::audio::audio_input_from_environment();
  p.opener = platform::url_opener_from_environment();
  p.keychain = platform::keychain_from_environment();
  // /proc/self/exe names the running program on every Linux system; without it nothing could
  // restart or update the program, so that counts as a missing backend.
  if (auto location = updater::InstallLocation::of_running_program())
    p.install_location = std::make_shared<updater::InstallLocation>(std::move(*location));
  else
    log::error("app_lib", "the install location is unknown: {}", location.error());
  auto displays = std::make_shared<platform::X11Displays>();
  p.displays = displays;
  p.screen_tops = screen_tops_from_environment(displays);
  p.permissions = std::make_shared<platform::LinuxPermissions>(p.audio_input, app.runtime().blocking_pool());
  p.identity = std::make_shared<platform::LinuxIdentity>();
  shell::MainThread* main = &app.main_thread();
  p.private_cursor = std::make_shared<platform::LinuxPrivateCursor>([main] { return main->is_current(); });
  p.spawner = std::make_shared<platform::SystemProcessSpawner>();
  p.clock = Clock::system();
  return p;
}

}  // namespace

platform::Platform platform_from_environment(shell::Application& app) {
  auto p = platform_without_shortcuts(app);
  p.shortcuts = platform::shortcut_backend_from_environment();
  return p;
}

platform::Platform headless_platform(shell::Application& app) {
  auto p = platform_without_shortcuts(app);
  // Without a desktop, global shortcuts are only recorded.
  p.shortcuts = std::make_shared<platform::MemoryShortcutBackend>();
  return p;
}

shell::AppBuilder application_builder(shell::PlatformFactory platform, std::vector<std::string> args) {
  shell::AppBuilder b;
  b.platform(std::move(platform));
  b.plugin(std::make_unique<plugins::SingleInstancePlugin>(on_second_instance, std::move(args)));
  b.plugin(std::make_unique<plugins::FloatingPanelPlugin>());
  b.setup(setup_app);
  b.plugin(std::make_unique<plugins::SettingsStorePlugin>());
  b.plugin(std::make_unique<plugins::OpenerPlugin>());
  b.plugin(std::make_unique<plugins::DeepLinkPlugin>());
  b.plugin(std::make_unique<plugins::ProcessPlugin>());
  b.plugin(std::make_unique<plugins::DialogPlugin>());
  b.plugin(std::make_unique<plugins::UpdaterPlugin>());
  b.plugin(std::make_unique<plugins::CaptureProtectionPlugin>());
  b.invoke_handler(invoke_dispatcher);
  return b;
}

namespace {

[[noreturn]] void panic(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(shell::kPanicExitCode);
}

}  // namespace

shell::GeneratedConfig build_config_on_large_stack() {
  try {
    return async::run_on_large_stack(8'388'608, "vrix-config", generated_context);
  } catch (const async::ThreadStartError& e) {
    panic(std::string("unable to create thread with 8MiB stack: ") + e.what());
  } catch (...) {
    std::fprintf(stderr, "the generated configuration failed while it was being created\n");
    std::fflush(stderr);
    std::_Exit(shell::kPanicExitCode);
  }
}

namespace {

// $XDG_DATA_HOME (or ~/.local/share) and $XDG_CACHE_HOME (or ~/.cache), each with the identifier.
std::string xdg_dir(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  std::string base = v && *v ? v : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + fallback;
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

}  // namespace

void apply_page_environment(gtk::DesktopOptions& options) {
  options.connect_origins = {shell::url_origin(account::api_base_url()), shell::url_origin(realtime::realtime_origin()),
                             shell::url_origin(build::analytics_host)};
  // The pages learn the realtime service's origin from here (spoken practice connects to it
  // itself); in development they trust the local stand-in's certificate for its host only.
  options.page_script = shell::page_settings_script(json::Value{{"realtimeOrigin", realtime::realtime_origin()}});
  if (auto dev = realtime::dev_realtime_certificate())
    options.trusted_certificate = gtk::DesktopOptions::TrustedCertificate{dev->pem_file, dev->host};
}

namespace {

// The real desktop: GTK windows with web views, pages from the embedded table.
int run_desktop(int argc, char** argv, const std::string& executable) {
  gtk::DesktopOptions options;
  options.website_data_dir = xdg_dir("XDG_DATA_HOME", "/.local/share") + "/webview";
  options.website_cache_dir = xdg_dir("XDG_CACHE_HOME", "/.cache") + "/webview";
  options.page_console = std::getenv("VRIX_DEV_PAGE_CONSOLE") != nullptr;
  apply_page_environment(options);
  auto icon = desktop::still_icon_png();
  options.icon_png.assign(icon.begin(), icon.end());
  auto desktop = gtk::load_desktop_module(std::filesystem::path(executable).parent_path().string(), options);
  if (!desktop) panic(desktop.error());

  auto builder = application_builder(platform_from_environment, std::vector<std::string>(argv, argv + argc));
  auto config = build_config_on_large_stack();
  auto app = builder.build(std::move(config), desktop->desktop);
  if (!app) panic("building the application failed: " + app.error());
  desktop->attach(*app);
  int code = builder.run(*app, [](shell::Application& a, const shell::RunEvent& e) {
    on_run_event(a, e);
    forget_replaced_version(a, e);
  });
  (*app)->runtime().shutdown(std::chrono::milliseconds(2000));
  // Transfers still under way end as cancelled and the transfer thread is joined before we leave.
  http::Engine::shutdown_process();
  restart_if_requested(*app, executable, argv);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

int run(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--headless") headless = true;

  const std::string executable = executable_path();
  if (!headless) return run_desktop(argc, argv, executable);

  // The protocol owns standard output in headless mode; log lines go to standard error.
  log::set_console(log::Console::stderr_stream);
  auto writer = std::make_shared<headless::LineWriter>(stdout);
  auto desktop = std::make_shared<headless::Desktop>(std::make_shared<headless::LineEventSink>(writer));

  auto builder = application_builder(headless_platform, std::vector<std::string>(argv, argv + argc));
  auto config = build_config_on_large_stack();
  auto app = builder.build(std::move(config), desktop);
  if (!app) panic("building the application failed: " + app.error());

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
  (*app)->runtime().shutdown(std::chrono::milliseconds(2000));
  // Transfers still under way end as cancelled and the transfer thread is joined before we leave.
  http::Engine::shutdown_process();

  restart_if_requested(*app, executable, argv);
  std::fflush(nullptr);
  // Background work (a hung keychain read) must not hold the process open.
  std::_Exit(code);
}

}  // namespace vrix
