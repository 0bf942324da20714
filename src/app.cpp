#include "app.hpp"


#include <cstdio>
#include <cstdlib>
#include <string>

#include "account/service_api.hpp"
#include "audio/audio_input.hpp"
#include "base/async/large_stack.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "build_settings.hpp"
#include "dispatcher.hpp"
#include "displays/x11_displays.hpp"
#include "generated_context.hpp"
#include "gtk/desktop_module.hpp"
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
#include "desktop/microphone_access.hpp"
#include "realtime/session_commands.hpp"
#include "shell/content_security.hpp"
#include "shell/page_bridge.hpp"
#include "plugins/updater.hpp"
#include "process/process_spawner.hpp"
#include "updater/install.hpp"
#include "run_events.hpp"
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

void panic(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(shell::kPanicExitCode);
}

shell::GeneratedConfig build_config_on_large_stack() {
  try {
    return async::run_on_large_stack(8'388'608, "vrix-config", generated_context);
  } catch (const async::ThreadStartError& e) {
    panic(std::string("unable to create thread with 8MiB stack: ") + e.what());
  } catch (...) {
    panic("the generated configuration failed while it was being created");
  }
}

void apply_page_environment(gtk::DesktopOptions& options) {
  options.connect_origins = {shell::url_origin(account::api_base_url()), shell::url_origin(realtime::realtime_origin()),
                             shell::url_origin(build::analytics_host)};
  // The pages learn the realtime service's origin from here (spoken practice connects to it
  // itself); in development they trust the local stand-in's certificate for its host only.
  options.page_script = shell::page_settings_script(json::Value{{"realtimeOrigin", realtime::realtime_origin()}});
  // Spoken practice captures the microphone in the page, once the user's request was granted.
  options.page_microphone_allowed = &desktop::page_microphone_granted;
  if (auto dev = realtime::dev_realtime_certificate())
    options.trusted_certificate = gtk::DesktopOptions::TrustedCertificate{dev->pem_file, dev->host};
}

}  // namespace vrix
