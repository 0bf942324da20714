#pragma once
// The real backends as the program uses them: each stands in for its backend from the start and
// loads the backend's module on its first call, so that a start that never records, never reads a
// secret and never asks the X display loads neither PulseAudio, libsecret nor Xlib. Without its
// module a backend answers every call as the backend does when its service is unreachable, with
// the loader's reason.
#include <chrono>
#include <memory>
#include <string>

#include "audio/audio_input.hpp"
#include "displays/displays.hpp"
#include "keychain/keychain.hpp"
#include "modules/lazy_backend.hpp"
#include "shortcuts/shortcut_backend.hpp"

namespace vrix::platform {

class LazyAudioInput final : public audio::AudioInput {
 public:
  explicit LazyAudioInput(LazyBackend<audio::AudioInput>::Maker make) : backend_(std::move(make)) {}
  Result<audio::InputDevice> default_input_device() override;
  audio::InputAccess input_access() override;
  Result<audio::InputConfig> default_input_config(const audio::InputDevice& device) override;
  Result<std::unique_ptr<audio::InputStream>> build_input_stream(const audio::InputDevice& device,
                                                                 std::uint32_t sample_rate, std::uint16_t channels,
                                                                 audio::DataCallback on_data,
                                                                 audio::ErrorCallback on_error) override;

 private:
  LazyBackend<audio::AudioInput> backend_;
};

class LazyKeychain final : public Keychain {
 public:
  explicit LazyKeychain(LazyBackend<Keychain>::Maker make) : backend_(std::move(make)) {}
  Result<std::string> read(const SecretKey& key) override;
  Result<void> store(const SecretKey& key, std::string_view secret) override;
  Result<void> remove(const SecretKey& key) override;

 private:
  LazyBackend<Keychain> backend_;
};

class LazyDisplays final : public Displays {
 public:
  explicit LazyDisplays(LazyBackend<Displays>::Maker make) : backend_(std::move(make)) {}
  std::expected<std::vector<DisplayId>, DisplayQueryError> active_displays(std::size_t max) override;
  bool is_main(DisplayId id) override;
  DisplayBounds bounds(DisplayId id) override;
  std::vector<ScreenDescription> screens() override;
  Result<DisplayImage> grab(DisplayId id, const DisplayBounds& rect) override;
  Result<DisplayFrame> grab_frame(DisplayId id, const DisplayBounds& rect) override;

 private:
  LazyBackend<Displays> backend_;
};

// The backends of the modules beside the program.
std::shared_ptr<audio::AudioInput> pulse_audio_input_module(std::chrono::milliseconds connect_timeout);
std::shared_ptr<Keychain> secret_service_keychain_module();
std::shared_ptr<Displays> x11_displays_module(std::string display_name, bool wayland);
// The X display's key grabs, loaded now (the desktop grabs keys as it starts); nothing when the
// display cannot be opened or the module is missing (logged).
std::shared_ptr<ShortcutBackend> x11_shortcut_backend_module(const std::string& display_name);
// Whether the X display opens; false, logged, without the module.
bool x11_display_opens_module();

}  // namespace vrix::platform
