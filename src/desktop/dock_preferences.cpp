/*
 * Turns the stored appearance record into the icon and listing the desktop shows, and plays the
 * listening animation over that icon. The record is read from the settings store when it is
 * needed, so a restore sees the values set last. Still icons go through apply_dock_icon; animation
 * frames come from a timer task that posts them to the main thread. The task and the posted steps
 * share one generation counter, and a step carrying an outdated number does nothing. Saving
 * applies the new look first, stores it second and undoes both when storing fails.
 */
#include "desktop/dock_preferences.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "account/settings.hpp"
#include "base/async/channel.hpp"
#include "base/async/clock_wait.hpp"
#include "base/base64.hpp"
#include "base/image.hpp"
#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "shell/assets.hpp"

// The embedded artwork (resources/icons).
const vrix::shell::AssetTable& vrix_icon_assets();

namespace vrix::desktop {

namespace {

constexpr const char* kTarget = "app_lib::dock_preferences";
constexpr const char* kStruct = "struct DockPreferences";
// The order is part of the stored format: decode_dock_preferences reads array element i as member
// i and then converts members[0] to members[3] by position.
constexpr std::array<const char*, 4> kMembers = {"visible", "iconPng", "iconStyle", "animateListen"};
// The frames lie side by side in one row, so frame i starts at x = 256 * i and the last of 30 at x
// = 7424.
constexpr std::uint32_t kFrameSide = 256;
constexpr std::uint32_t kFrameCount = 30;

// What a picture may be, as a new icon file and as a stored icon alike.
constexpr image::DecodeLimits kIconLimits{4096, 4096, 83'886'080};

Result<bool> boolean_member(const json::Value& v) {
  if (!v.is_boolean()) return fail(json::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::string> string_member(const json::Value& v) {
  if (!v.is_string()) return fail(json::invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<std::string> embedded(std::string_view path) {
  auto bytes = vrix_icon_assets().get(path);
  if (!bytes) return fail(fmt::format("the artwork {} is not embedded", path));
  return std::move(*bytes);
}

// Borrows the string's storage, so the string must outlive the span and stay unchanged; the
// callers keep it in a local or a static.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::vector<std::uint8_t>> cut_sheet(std::string_view path) {
  std::vector<std::vector<std::uint8_t>> frames;
  auto file = embedded(path);
  if (!file) return frames;
  auto sheet = image::decode_png(bytes_of(*file));
  if (!sheet) return frames;
  for (std::uint32_t i = 0; i < kFrameCount; ++i) {
    auto square = image::crop(*sheet, kFrameSide * i, 0, kFrameSide, kFrameSide);
    // An empty crop or a frame that cannot be encoded is left out, so the list may be shorter than
    // kFrameCount; index it by its own size.
    if (square.width == 0) continue;
    if (auto png = image::encode_png(square)) frames.push_back(std::move(*png));
  }
  return frames;
}

// The image check of an icon about to be shown: a PNG that decodes within the icon limits.
Result<void> check_icon(std::span<const std::uint8_t> png) {
  if (image::sniff_format(png) != image::ImageFormat::png || !image::decode_png(png, kIconLimits)) return fail(kCannotLoadDockIcon);
  return {};
}

shell::ActivationPolicy policy_of(const DockPreferences& p) {
  return p.visible ? shell::ActivationPolicy::regular : shell::ActivationPolicy::accessory;
}

DockAnimationTiming animation_timing(shell::Application& app) {
  return app.tuning().get<DockAnimationTiming>();
}

}  // namespace

// Both stored forms are first reduced to four pointers into the value, null meaning absent, so one
// set of conversions below serves the two.
Result<DockPreferences> decode_dock_preferences(const json::Value& value, bool repeated_member) {
  std::array<const json::Value*, 4> members{};
  if (value.is_array()) {
    // A shorter array is valid: [false, null] hides the program and leaves style and animation at
    // their defaults, while five elements fail.
    if (value.size() > members.size())
      return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (std::size_t i = 0; i < value.size(); ++i) members[i] = &value[i];
  } else if (value.is_object()) {
    // The parsed value does not show that a name was repeated, so the caller passes that in;
    // arrays have no names and skip the test.
    if (repeated_member) return fail(fmt::format("duplicate field in {}", kStruct));
    for (std::size_t i = 0; i < members.size(); ++i)
      if (auto it = value.find(kMembers[i]); it != value.end()) members[i] = &*it;
  } else {
    return fail(json::invalid_type(value, kStruct));
  }
  DockPreferences p;
  if (members[0]) {
    auto b = VRIX_TRY(boolean_member(*members[0]));
    p.visible = b;
  }
  // Null counts as absent for this member alone, since the writer puts null when there is no
  // custom picture; in the others it is a type error.
  if (members[1] && !members[1]->is_null()) {
    auto s = VRIX_TRY(string_member(*members[1]));
    p.icon_png = std::move(s);
  }
  if (members[2]) {
    auto s = VRIX_TRY(string_member(*members[2]));
    p.icon_style = std::move(s);
  }
  if (members[3]) {
    auto b = VRIX_TRY(boolean_member(*members[3]));
    p.animate_listen = b;
  }
  return p;
}

json::Record dock_preferences_to_json(const DockPreferences& p) { return record_to_json(p); }

Result<DockPreferences> load_dock_preferences(shell::Application& app) {
  auto store = VRIX_TRY(account::settings_store(app));
  auto stored = store->get(kDockPreferencesKey);
  if (!stored) return DockPreferences{};
  return decode_dock_preferences(*stored, store->file_repeated_key_at(std::string("/") + kDockPreferencesKey));
}

void apply_dock_policy(shell::Application& app) {
  auto p = load_dock_preferences(app);
  const bool visible = p ? p->visible : true;
  if (auto r = app.desktop().set_activation_policy(visible ? shell::ActivationPolicy::regular : shell::ActivationPolicy::accessory); !r)
    log::warn(kTarget, "Dock policy: {}", r.error());
}

// A bad picture returns before the shell is touched, but a failure of step 3 comes after the
// policy has changed. That is why save_and_apply_dock_preferences answers a failure by applying
// the former record in full.
Result<void> apply_dock_icon(shell::Application& app, const DockPreferences& p) {
  // 1. The picture, checked before anything changes.
  std::optional<std::vector<std::uint8_t>> icon;
  if (p.icon_png) {
    auto bytes = base64::decode(*p.icon_png);
    if (!bytes) return fail("Invalid base64: the custom icon is not padded standard base64 text");
    VRIX_TRY(check_icon(*bytes));
    icon = std::move(*bytes);
  } else if (p.icon_style == "night") {
    const auto& night = dock_frames("night");
    // Missing night frames are no error: the icon stays unset and step 3 shows the program's own
    // one.
    if (!night.empty()) {
      VRIX_TRY(check_icon(night.front()));
      icon = night.front();
    }
  }
  // 2. The listing; refused, the icon stays as it was.
  VRIX_TRY(app.desktop().set_activation_policy(policy_of(p)));
  // 3. The icon (nothing: the program's own).
  if (icon) return app.desktop().set_application_icon(std::span<const std::uint8_t>(*icon));
  return app.desktop().set_application_icon(std::nullopt);
}

std::span<const std::uint8_t> still_icon_png() {
  static const std::string png = embedded("/icon.png").value_or(std::string());
  return bytes_of(png);
}

// Animation frames are posted as spans into these tables, so the tables must stay unchanged once
// built. A sheet that could not be read stays empty for the rest of the process, as it is not
// tried again.
const std::vector<std::vector<std::uint8_t>>& dock_frames(std::string_view style) {
  // Function-local statics: built once, by whichever thread asks first, the others waiting.
  if (style == "night") {
    static const auto night = cut_sheet("/listening_night.png");
    return night;
  }
  static const auto classic = cut_sheet("/listening_classic.png");
  return classic;
}

DockListening& dock_listening(shell::Application& app) { return *app.state().get<DockListening>(); }

void update_dock_listening(shell::Application& app, bool active) {
  DockListening& listening = dock_listening(app);
  listening.active.store(active);
  // fetch_add answers the old value, so adding one gives this call a number of its own even when
  // two threads call together. With the counter at 4 this call owns 5, and a task carrying 4 ends
  // at its next check.
  const std::uint64_t generation = listening.generation.fetch_add(1) + 1;
  const DockPreferences p = load_dock_preferences(app).value_or(DockPreferences{});
  // When one of these conditions fails the restore below is posted even while listening, which
  // also removes a frame left by an earlier animation.
  const bool animate = active && p.visible && p.animate_listen && !p.icon_png;
  std::weak_ptr<shell::Application> weak = app.weak_from_this();
  if (animate) {
    // The task keeps the style it was started with; a changed style shows only after another call
    // of this function.
    app.runtime().spawn(animate_dock_icon(weak, p.icon_style, generation, animation_timing(app)));
    return;
  }
  (void)app.main_thread().post([weak, generation] {
    if (auto a = weak.lock()) restore_dock_icon(*a, generation);
  });
}

// The parameters are taken by value because the coroutine goes on after the spawning call has
// returned, when references to that call's locals would dangle.
asio::awaitable<void> animate_dock_icon(std::weak_ptr<shell::Application> weak, std::string style, std::uint64_t generation,
                                        DockAnimationTiming timing) {
  const auto& table = dock_frames(style);
  // Also protects the remainder below from a division by zero.
  if (table.empty()) co_return;
  // The index grows without end and the remainder wraps it: with 30 frames, i = 31 shows frame 1,
  // and a round at 80 ms takes 2.4 seconds.
  for (std::size_t i = 0;; ++i) {
    bool posted = false;
    {
      // Held only while posting: the animation never keeps the application alive.
      auto app = weak.lock();
      if (!app || dock_listening(*app).generation.load() != generation) co_return;
      std::span<const std::uint8_t> frame = table[i % table.size()];
      posted = app->main_thread().post([weak, frame, generation] {
        if (auto a = weak.lock()) set_dock_icon_frame(*a, frame, generation);
      });
    }
    if (!posted) co_return;  // the event loop has ended
    co_await async::sleep_for(*timing.clock, timing.period);
  }
}

void set_dock_icon_frame(shell::Application& app, std::span<const std::uint8_t> frame, std::uint64_t generation) {
  // A frame can wait in the main thread's queue while the generation moves on. Without this second
  // test, a late frame could cover the icon that has just been restored.
  if (dock_listening(app).generation.load() != generation) return;
  (void)app.desktop().set_application_icon(frame);  // a frame that cannot be shown is skipped
}

void restore_dock_icon(shell::Application& app, std::uint64_t generation) {
  // A newer call has started its own animation or posted its own restore, so this one must not
  // interfere.
  if (dock_listening(app).generation.load() != generation) return;
  auto p = load_dock_preferences(app);
  Result<void> r = p ? apply_dock_icon(app, *p) : Result<void>(fail(p.error()));
  if (!r) log::warn(kTarget, "Dock icon not restored: {}", r.error());
}

void reapply_dock_preferences(shell::Application& app) {
  auto p = load_dock_preferences(app);
  Result<void> r = p ? apply_dock_icon(app, *p) : Result<void>(fail(p.error()));
  // An unreadable record and one that cannot be applied end alike. The defaults have neither a
  // custom picture nor the night style, so applying them needs no image check.
  if (r) return;
  log::warn(kTarget, "Dock preferences not applied: {}", r.error());
  (void)apply_dock_icon(app, DockPreferences{});
}

Result<std::string> load_custom_dock_icon(const std::filesystem::path& path) {
  // Opened without waiting and read only when it is a regular file: a FIFO or a device named here
  // would otherwise hold a blocking thread for as long as nobody writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::system_category().message(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file tested is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return fail(std::system_category().message(errno));
  if (!S_ISREG(st.st_mode)) return fail(kChoosePngOrJpeg);

  // At most one byte past the limit: an oversized file is never read whole.
  std::vector<std::uint8_t> bytes(kMaxIconFileBytes + 1);
  std::size_t got = 0;
  // One read may deliver only part of the file, so reading goes on until the end of the file or a
  // full buffer; an interrupted call is repeated.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::system_category().message(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Exactly 4194304 bytes pass; only a larger file can fill the extra byte.
  if (got > kMaxIconFileBytes) return fail(kIconTooLarge);
  bytes.resize(got);

  Result<image::RgbaImage> picture = fail(kChoosePngOrJpeg);
  switch (image::sniff_format(bytes)) {
    case image::ImageFormat::png: picture = image::decode_png(bytes, kIconLimits); break;
    case image::ImageFormat::jpeg: picture = image::decode_jpeg(bytes, kIconLimits); break;
    case image::ImageFormat::other: return fail(kChoosePngOrJpeg);
  }
  auto icon = VRIX_TRY(std::move(picture));

  // The smaller ratio makes the longer side 512 and keeps the proportions: 1024 x 256 becomes 512
  // x 128. Small pictures are enlarged, 100 x 50 to 512 x 256.
  const double ratio = std::min(double(kStoredIconSide) / icon.width, double(kStoredIconSide) / icon.height);
  // Very narrow pictures would round to nothing: 4096 x 2 has the ratio 0.125, so its height of
  // 0.25 is raised to 1.
  auto side = [ratio](std::uint32_t v) { return static_cast<std::uint32_t>(std::max(1.0, std::round(v * ratio))); };
  const std::uint32_t w = side(icon.width), h = side(icon.height);
  if (w != icon.width || h != icon.height) icon = image::resize_lanczos3(icon, w, h);
  // A JPEG becomes a PNG here too, the only format check_icon accepts when the stored icon is
  // applied.
  auto png = VRIX_TRY(image::encode_png(icon));
  return base64::encode(png);
}

Result<DockPreferences> save_and_apply_dock_preferences(shell::Application& app, const DockPreferencesChange& change) {
  auto current = VRIX_TRY(load_dock_preferences(app));
  DockPreferences next = current;
  if (change.visible) next.visible = *change.visible;
  if (change.icon_style) next.icon_style = *change.icon_style;
  if (change.animate_listen) next.animate_listen = *change.animate_listen;
  // A reset wins over a new picture given in the same change.
  if (change.reset_icon) next.icon_png.reset();
  else if (change.icon_png) next.icon_png = change.icon_png;

  // Applying comes before storing, so a look that the shell or the image check refuses never
  // reaches the settings. The result of the undo is ignored and the caller gets the first failure.
  if (auto r = apply_dock_icon(app, next); !r) {
    (void)apply_dock_icon(app, current);
    return fail(r.error());
  }
  auto store = VRIX_TRY(account::settings_store(app));  // on failure the new appearance stays; nothing is stored
  auto as_value = [](const DockPreferences& p) { return json::Value::parse(json::write(dock_preferences_to_json(p))); };
  store->set(kDockPreferencesKey, as_value(next));
  if (auto r = store->save(); !r) {
    // The store already holds the new value although saving failed; left there, the next load
    // could return it.
    store->set(kDockPreferencesKey, as_value(current));
    (void)apply_dock_icon(app, current);
    return fail(r.error());
  }
  // apply_dock_icon has just set a still icon, and a running animation still has the old style. A
  // new generation replaces it, or restores the still icon if animation is now off.
  if (dock_listening(app).active.load()) update_dock_listening(app, true);
  return next;
}

}  // namespace vrix::desktop
