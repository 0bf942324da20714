#pragma once
// The user settings kept under the key "settings" of "vrix-settings.json": the `AppSettings` record
// with its nested `Shortcuts`, their defaults, the strict decoder, and the loader used at start-up.
//
// Threads: the loader reads the settings file through the store plug-in and blocks on it the first
// time a process opens it; the setup step and the settings command call it on the thread they run on.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "command.hpp"
#include "plugins/settings_store.hpp"

namespace vrix::account {

inline constexpr const char* kSettingsFile = "vrix-settings.json";
inline constexpr const char* kSettingsKey = "settings";

struct Shortcuts {
  std::string listen;
  std::string answer;
  std::string panel;
  std::string notes;
  std::string context;
  std::string hide;
  std::string opacity;
  std::string opacity_up;
  std::string opacity_down;
  std::string cursor_private;
  bool operator==(const Shortcuts&) const = default;
};

struct AppSettings {
  std::string audio_source;
  std::string quality_mode;
  bool always_on_top = true;
  std::uint32_t auto_delete_days = 30;
  bool enable_notifications = true;
  bool has_seen_tutorial = false;
  Shortcuts shortcuts;
  bool operator==(const AppSettings&) const = default;
};

// One field of `Shortcuts`: its JSON key, the shortcut action id it registers, its member.
struct ShortcutField {
  std::string_view key;
  std::string_view action;
  std::string Shortcuts::* member;
};
// In declared order, which is also the order in which start-up registers them.
const std::array<ShortcutField, 10>& shortcut_fields();

Shortcuts default_shortcuts();
AppSettings default_app_settings();

// Tells whether the source text repeated a key in the object at `pointer`, relative to the record
// ("" is the record itself, "/shortcuts" its nested record).
using RepeatedKeyCheck = std::function<bool(std::string_view pointer)>;

// The strict decoder: an object field by field (unknown keys skipped, absent fields defaulted) or a
// positional array of at most the record's field count; exact JSON types; any fault fails the whole
// record with a text naming the field.
Result<AppSettings> decode_app_settings(const json::Value& value, const RepeatedKeyCheck& repeated = {});

// All seven fields in declared order, `shortcuts` with its ten keys.
json::Record to_json(const AppSettings& settings);

// The one store of the settings file.
Result<std::shared_ptr<plugins::Store>> settings_store(shell::Application& app);

// The stored settings, or the defaults when there are none or they do not decode; fails only when
// the store cannot be opened. Never writes.
Result<AppSettings> load_app_settings(shell::Application& app);
// The same, from a store already open.
AppSettings stored_app_settings(const plugins::Store& store);

// get_settings and save_settings.
std::span<const CommandEntry> settings_commands();

}  // namespace vrix::account

namespace vrix {

template <>
struct ArgDecoder<account::AppSettings> {
  static Result<account::AppSettings> decode(const json::Value& v, const ArgSite& site);
};

}  // namespace vrix
