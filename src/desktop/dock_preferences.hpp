#pragma once
// How the program shows among the running applications: whether it is listed at all (the
// activation policy), which icon it shows (its own, the night artwork or the user's picture) and
// whether that icon is animated while a listen session runs. The choices are one `DockPreferences`
// record kept in the settings file under "macDockAppearance"; nothing of it lives in memory.
//
// On Linux the listing is "main"'s task-bar entry and the icon is every window's icon.
//
// Threads: `apply_dock_icon`, `set_dock_icon_frame`, `restore_dock_icon`, `reapply_dock_preferences`
// and `save_and_apply_dock_preferences` on the main thread; `apply_dock_policy` on the main thread;
// `update_dock_listening` on any thread (it only posts or starts work); the animation runs as a
// timer task on the runtime; `load_custom_dock_icon` on the blocking pool.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/async/asio.hpp"
#include "record_fields.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

inline constexpr const char* kDockPreferencesKey = "macDockAppearance";
inline constexpr const char* kCannotLoadDockIcon = "Cannot load Dock icon";
inline constexpr const char* kChoosePngOrJpeg = "Choose a PNG or JPEG image";
inline constexpr const char* kIconTooLarge = "Icon must be at most 4 MB";
inline constexpr std::uint64_t kMaxIconFileBytes = 4'194'304;
inline constexpr std::uint32_t kStoredIconSide = 512;

struct DockPreferences {
  bool visible = true;
  std::optional<std::string> icon_png;  // standard padded base64 of a PNG file
  std::string icon_style = "classic";   // "night" selects the night artwork; anything else is classic
  bool animate_listen = true;
  bool operator==(const DockPreferences&) const = default;

  // The writer's table. The stored value keeps its own reader (decode_dock_preferences): it also
  // takes the older array form, which a member table does not describe.
  static constexpr std::string_view page_name = "DockPreferences";
  static constexpr auto fields = std::tuple{field("visible", &DockPreferences::visible),
                                            field("iconPng", &DockPreferences::icon_png),
                                            field("iconStyle", &DockPreferences::icon_style),
                                            field("animateListen", &DockPreferences::animate_listen)};
};

// A stored value: an object (members optional, unknown ones ignored, a repeated one refused) or an
// array of at most four values in member order; anything else fails naming "struct DockPreferences".
Result<DockPreferences> decode_dock_preferences(const json::Value& value, bool repeated_member = false);
// The four members in order, "iconPng" null when absent.
json::Record dock_preferences_to_json(const DockPreferences& preferences);

// The stored preferences (defaults without the key), or the store's or the reader's text.
Result<DockPreferences> load_dock_preferences(shell::Application& app);

// Sets the activation policy from "visible" (true when the preferences cannot be read); a refused
// request is only logged ("Dock policy: {e}").
void apply_dock_policy(shell::Application& app);

// Sets the activation policy and the icon: the custom picture, night frame 0, or the program's own.
// Fails with the base64 decoder's text, "Cannot load Dock icon", or the shell's text (then the icon
// is left as it was).
Result<void> apply_dock_icon(shell::Application& app, const DockPreferences& preferences);

// The program's still icon (256 x 256 PNG).
std::span<const std::uint8_t> still_icon_png();
// The 30 frames (256 x 256 PNGs) of the listening animation of `style` ("night", else classic),
// cut once per process from the embedded sheet; empty when the sheet cannot be read.
const std::vector<std::vector<std::uint8_t>>& dock_frames(std::string_view style);

// The application's state (registered by the setup step): whether the pages report a running
// listen session, and the animation generation that every call of `update_dock_listening` raises
// (the only stop signal of an animation).
struct DockListening {
  std::atomic<bool> active{false};
  std::atomic<std::uint64_t> generation{0};
};
DockListening& dock_listening(shell::Application& app);

// The time between two animation frames; tests register a shorter one.
struct DockAnimationTiming {
  std::chrono::milliseconds period{80};
  // The clock the period is measured on.
  std::shared_ptr<const Clock> clock = Clock::system();
};

// Records the listening state and starts the animation (listening, listed, animation wanted and no
// custom icon) or posts one restore of the preferred icon.
void update_dock_listening(shell::Application& app, bool active);

// The animation task: posts frame after frame while the generation holds; ends when the
// application is gone or a frame cannot be posted.
asio::awaitable<void> animate_dock_icon(std::weak_ptr<shell::Application> app, std::string style, std::uint64_t generation,
                                        DockAnimationTiming timing);
// Main thread: shows one frame when `generation` is still current; a frame that cannot be shown is
// skipped.
void set_dock_icon_frame(shell::Application& app, std::span<const std::uint8_t> frame, std::uint64_t generation);
// Main thread: applies the stored preferences again when `generation` is still current; a failure
// is logged ("Dock icon not restored: {e}").
void restore_dock_icon(shell::Application& app, std::uint64_t generation);

// Main thread, last step of start-up: applies the stored preferences, or the defaults after the
// warning "Dock preferences not applied: {e}".
void reapply_dock_preferences(shell::Application& app);

// Blocking: reads a picture file (a regular file of at most 4 MiB, PNG or JPEG by content, at most
// 4096 x 4096), fits it into 512 x 512 and answers it as base64 PNG.
Result<std::string> load_custom_dock_icon(const std::filesystem::path& path);

// The changes of one update; an absent member keeps what is stored.
struct DockPreferencesChange {
  std::optional<bool> visible;
  std::optional<std::string> icon_style;
  std::optional<bool> animate_listen;
  bool reset_icon = false;
  std::optional<std::string> icon_png;  // a converted picture
};

// Main thread: merges, applies and stores; on a failure puts the old appearance (and the old stored
// value) back and answers the failure's text.
Result<DockPreferences> save_and_apply_dock_preferences(shell::Application& app, const DockPreferencesChange& change);

}  // namespace vrix::desktop
