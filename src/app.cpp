#include "app.hpp"


#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "audio/fake_audio_input.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "cursor/private_cursor.hpp"
#include "identity/identity.hpp"
#include "keychain/keychain.hpp"
#include "modules/module_backends.hpp"
#include "notch/screen_tops.hpp"
#include "opener/url_opener.hpp"
#include "pdf/library_pdf_engine.hpp"
#include "permissions/permissions.hpp"
#include "process/process_spawner.hpp"
#include "shell/resource_dir.hpp"
#include "shortcuts/shortcut_backend.hpp"
#include "updater/install.hpp"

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
std::shared_ptr<platform::ScreenTops> screen_tops_for(const Config& config,
                                                      const std::shared_ptr<platform::Displays>& displays) {
  auto text = Config::non_empty(config.notch);
  if (!text) return std::make_shared<platform::FixedScreenTops>(std::vector<platform::ScreenTop>{});
  auto notch = platform::parse_dev_notch(std::string(*text));
  if (!notch) {
    log::warn("app_lib", "VRIX_DEV_NOTCH is not <x>,<width>: {}", *text);
    return std::make_shared<platform::FixedScreenTops>(std::vector<platform::ScreenTop>{});
  }
  std::weak_ptr<platform::Displays> weak = displays;
  return std::make_shared<platform::DevNotchScreenTops>(
      notch->first, notch->second, [weak]() -> std::optional<std::pair<double, double>> {
        auto d = weak.lock();
        return d ? primary_display_size(*d) : std::nullopt;
      });
}

// VRIX_DEV_FAKE_AUDIO names a scripted source ("tone", "silence", "nothing", "wav:PATH") for
// running without a sound server; otherwise the microphone is PulseAudio's default source, its
// module loaded when the microphone is first asked for.
std::shared_ptr<platform::audio::AudioInput> audio_input_for(const Config& config) {
  if (auto fake = Config::non_empty(config.fake_audio)) {
    if (auto script = platform::audio::fake_audio_script_from_text(std::string(*fake)))
      return std::make_shared<platform::audio::FakeAudioInput>(*script);
    std::fprintf(stderr, "VRIX_DEV_FAKE_AUDIO ignored: unknown source \"%s\"\n", config.fake_audio->c_str());
  }
  return platform::pulse_audio_input_module(std::chrono::seconds(5));
}

// VRIX_DEV_KEYCHAIN=memory keeps the secrets in memory; otherwise the Secret Service keeps them,
// its module loaded with the first secret read or written.
std::shared_ptr<platform::Keychain> keychain_for(const Config& config) {
  if (config.keychain == "memory")
    return std::make_shared<platform::MemoryKeychain>();
  return platform::secret_service_keychain_module();
}

// Key grabs on the X display when one can be opened, else the memory backend.
std::shared_ptr<platform::ShortcutBackend> shortcut_backend_for(const Config& config) {
  if (auto x11 = platform::x11_shortcut_backend_module(config.display.value_or(""))) return x11;
  return std::make_shared<platform::MemoryShortcutBackend>();
}

// Everything but the global shortcuts, which only the desktop can grab.
platform::Platform platform_without_shortcuts(shell::Application& app) {
  const Config& config = app.environment();
  platform::Platform p;
  p.audio_input = audio_input_for(config);
  p.opener = platform::url_opener_for(config.opener_log);
  p.keychain = keychain_for(config);
  // /proc/self/exe names the running program on every Linux system; without it nothing could
  // restart or update the program, so that counts as a missing backend.
  if (auto location = updater::InstallLocation::of_running_program())
    p.install_location = std::make_shared<updater::InstallLocation>(std::move(*location));
  else
    log::error("app_lib", "the install location is unknown: {}", location.error());
  // The X display is opened (and Xlib loaded) the first time it is asked anything.
  auto displays = platform::x11_displays_module(config.display.value_or(""), config.wayland_session());
  p.displays = displays;
  p.screen_tops = screen_tops_for(config, displays);
  p.permissions =
      std::make_shared<platform::LinuxPermissions>(p.audio_input, app.runtime().blocking_pool(), config.wayland_session(),
                                                  platform::x11_display_opens_module);
  p.identity = std::make_shared<platform::LinuxIdentity>();
  async::MainThread* main = &app.main_thread();
  p.private_cursor = std::make_shared<platform::LinuxPrivateCursor>([main] { return main->is_current(); });
  p.spawner = std::make_shared<platform::SystemProcessSpawner>();
  p.clock = Clock::system();
  p.file_dialog = app.desktop().file_dialog();
  p.pdf_engine = std::make_shared<pdf::LibraryPdfEngine>([config] { return shell::resource_dir(config); });
  return p;
}

}  // namespace

platform::Platform platform_from_environment(shell::Application& app) {
  auto p = platform_without_shortcuts(app);
  p.shortcuts = shortcut_backend_for(app.environment());
  return p;
}

platform::Platform headless_platform(shell::Application& app) {
  auto p = platform_without_shortcuts(app);
  // Without a desktop, global shortcuts are only recorded.
  p.shortcuts = std::make_shared<platform::MemoryShortcutBackend>();
  return p;
}

}  // namespace vrix
