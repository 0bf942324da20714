#include "modules/module_backends.hpp"

#include "audio/audio_module.hpp"
#include "base/log.hpp"
#include "displays/x11_displays.hpp"
#include "displays/x11_module.hpp"
#include "keychain/keychain_module.hpp"
#include "base/module_loader.hpp"

namespace vrix::platform {

namespace {

constexpr const char* kTarget = "modules";

}  // namespace

Result<audio::InputDevice> LazyAudioInput::default_input_device() {
  auto& input = backend_.get();
  // A failed load is kept by `LazyBackend`, so this same error comes back on each later call
  // without another attempt to load the module.
  if (!input) return fail(input.error());
  return (*input)->default_input_device();
}

audio::InputAccess LazyAudioInput::input_access() {
  auto& input = backend_.get();
  // This return type has no room for an error, so a missing module reads as `absent`; the reason
  // only surfaces through the calls that return a `Result`.
  return input ? (*input)->input_access() : audio::InputAccess::absent;
}

Result<audio::InputConfig> LazyAudioInput::default_input_config(const audio::InputDevice& device) {
  auto& input = backend_.get();
  if (!input) return fail(input.error());
  return (*input)->default_input_config(device);
}

Result<std::unique_ptr<audio::InputStream>> LazyAudioInput::build_input_stream(const audio::InputDevice& device,
                                                                               std::uint32_t sample_rate,
                                                                               std::uint16_t channels,
                                                                               audio::DataCallback on_data,
                                                                               audio::ErrorCallback on_error) {
  auto& input = backend_.get();
  if (!input) return fail(input.error());
  // The callbacks are moved on only once a backend exists. On the failure path above they are
  // destroyed here without having been called.
  return (*input)->build_input_stream(device, sample_rate, channels, std::move(on_data), std::move(on_error));
}

Result<std::string> LazyKeychain::read(const SecretKey& key) {
  auto& keychain = backend_.get();
  if (!keychain) return fail(keychain.error());
  return (*keychain)->read(key);
}

Result<void> LazyKeychain::store(const SecretKey& key, std::string_view secret) {
  auto& keychain = backend_.get();
  if (!keychain) return fail(keychain.error());
  return (*keychain)->store(key, secret);
}

Result<void> LazyKeychain::remove(const SecretKey& key) {
  auto& keychain = backend_.get();
  if (!keychain) return fail(keychain.error());
  return (*keychain)->remove(key);
}

std::expected<std::vector<DisplayId>, DisplayQueryError> LazyDisplays::active_displays(std::size_t max) {
  auto& displays = backend_.get();
  // The display interface has its own error type, so the loader's text is carried over under
  // `kDisplayQueryFailure` rather than passed on as an `Error`.
  if (!displays) return std::unexpected(DisplayQueryError{kDisplayQueryFailure, displays.error().text});
  return (*displays)->active_displays(max);
}

bool LazyDisplays::is_main(DisplayId id) {
  auto& displays = backend_.get();
  // Without a backend no id is the main display; the short circuit also keeps the failed result
  // from being dereferenced.
  return displays && (*displays)->is_main(id);
}

DisplayBounds LazyDisplays::bounds(DisplayId id) {
  auto& displays = backend_.get();
  // A default-constructed `DisplayBounds` stands for the failure, so callers that need the reason
  // must get it from `active_displays` or a grab.
  return displays ? (*displays)->bounds(id) : DisplayBounds{};
}

std::vector<ScreenDescription> LazyDisplays::screens() {
  auto& displays = backend_.get();
  return displays ? (*displays)->screens() : std::vector<ScreenDescription>{};
}

Result<DisplayImage> LazyDisplays::grab(DisplayId id, const DisplayBounds& rect) {
  auto& displays = backend_.get();
  if (!displays) return fail(displays.error());
  return (*displays)->grab(id, rect);
}

Result<DisplayFrame> LazyDisplays::grab_frame(DisplayId id, const DisplayBounds& rect) {
  auto& displays = backend_.get();
  if (!displays) return fail(displays.error());
  return (*displays)->grab_frame(id, rect);
}

std::shared_ptr<audio::AudioInput> pulse_audio_input_module(std::chrono::milliseconds connect_timeout) {
  // The timeout is captured by value because the maker runs later, on the first call that needs
  // audio, when this function has long returned.
  return std::make_shared<LazyAudioInput>([connect_timeout]() -> Result<std::shared_ptr<audio::AudioInput>> {
    auto make = module_function<audio::MakeAudioInput>(audio::kAudioModule, audio::kMakeAudioInput);
    if (!make) return fail(make.error());
    // The entry point hands its backend back through this reference. If it leaves the pointer
    // null, `LazyBackend::get` turns the null into a failure, so the forwarding methods never
    // dereference one.
    std::shared_ptr<audio::AudioInput> out;
    (*make)(connect_timeout, out);
    return out;
  });
}

std::shared_ptr<Keychain> secret_service_keychain_module() {
  return std::make_shared<LazyKeychain>([]() -> Result<std::shared_ptr<Keychain>> {
    auto make = module_function<MakeKeychain>(kKeychainModule, kMakeKeychain);
    if (!make) return fail(make.error());
    std::shared_ptr<Keychain> out;
    (*make)(out);
    return out;
  });
}

std::shared_ptr<Displays> x11_displays_module(std::string display_name, bool wayland) {
  // The name is moved into the closure, which owns it until the first display call runs the maker;
  // nothing is loaded and no display is opened here.
  return std::make_shared<LazyDisplays>(
      [display_name = std::move(display_name), wayland]() -> Result<std::shared_ptr<Displays>> {
        auto make = module_function<MakeDisplays>(kX11Module, kMakeDisplays);
        if (!make) return fail(make.error());
        std::shared_ptr<Displays> out;
        (*make)(display_name, wayland, out);
        return out;
      });
}

std::shared_ptr<ShortcutBackend> x11_shortcut_backend_module(const std::string& display_name) {
  // An empty name means there is no X display to grab keys on, so the module is not loaded and
  // nothing is logged.
  if (display_name.empty()) return nullptr;
  auto open = module_function<OpenShortcutBackend>(kX11Module, kOpenShortcutBackend);
  if (!open) {
    log::warn(kTarget, "[shortcuts] {}; global shortcuts stay inside the program", open.error().text);
    return nullptr;
  }
  // No `LazyBackend` checks this pointer: whatever the module leaves in it, null included, goes
  // straight to the caller, who must test it.
  std::shared_ptr<ShortcutBackend> out;
  (*open)(display_name, out);
  return out;
}

bool x11_display_opens_module() {
  auto opens = module_function<DisplayOpens>(kX11Module, kDisplayOpens);
  if (!opens) {
    log::warn(kTarget, "{}", opens.error().text);
    return false;
  }
  return (*opens)();
}

}  // namespace vrix::platform
