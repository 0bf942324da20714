/*
 * Converts the settings between JSON and the AppSettings record, and serves the commands that read
 * and save them. Decoding starts from the defaults and overwrites the fields that are given, so an
 * absent field keeps its default while one of the wrong type fails the whole record. The stored
 * entry and the page's arguments share this decoder, each with its own check for repeated keys,
 * which a parsed value no longer shows. A bad stored entry becomes the defaults; a bad argument is
 * an error.
 */
#include "account/settings.hpp"

#include <limits>
#include <optional>

namespace vrix::account {

namespace {

// Also the longest array accepted for the record, so a new setting must raise it along with the
// key list and the decoding steps.
constexpr std::size_t kAppSettingsFields = 7;

// The row order is part of the format: in a shortcuts array the element at position 5 is `hide`.
// Moving a row would change what existing arrays mean.
const std::array<ShortcutField, 10> kShortcutFields{{
    {"listen", "listen", &Shortcuts::listen},
    {"answer", "answer", &Shortcuts::answer},
    {"panel", "panel", &Shortcuts::panel},
    {"notes", "notes", &Shortcuts::notes},
    {"context", "context", &Shortcuts::context},
    {"hide", "hide", &Shortcuts::hide},
    {"opacity", "opacity", &Shortcuts::opacity},
    {"opacityUp", "opacity_up", &Shortcuts::opacity_up},
    {"opacityDown", "opacity_down", &Shortcuts::opacity_down},
    {"cursorPrivate", "cursor_private", &Shortcuts::cursor_private},
}};

// Positions here must match the indexes used in decode_app_settings, where "shortcuts" is also
// named by its position as "/6".
constexpr std::array<std::string_view, kAppSettingsFields> kAppSettingsKeys{
    "audioSource", "qualityMode", "alwaysOnTop", "autoDeleteDays", "enableNotifications", "hasSeenTutorial", "shortcuts"};

Result<std::string> decode_text(const json::Value& v, std::string_view key) {
  if (!v.is_string()) return fail(fmt::format("{}: expected a string", key));
  return v.get<std::string>();
}

Result<bool> decode_bool(const json::Value& v, std::string_view key) {
  if (!v.is_boolean()) return fail(fmt::format("{}: expected a boolean", key));
  return v.get<bool>();
}

Result<std::uint32_t> decode_u32(const json::Value& v, std::string_view key) {
  // Only a whole number as written: 30.0 and 3e1 are fractions, however whole their value.
  auto n = json::is_integer(v) ? json::as_uint64(v) : std::nullopt;
  // The range is tested before the cast, which would otherwise turn 4294967296 into 0.
  if (!n || *n > std::numeric_limits<std::uint32_t>::max())
    return fail(fmt::format("{}: expected a whole number from 0 to 4294967295", key));
  return static_cast<std::uint32_t>(*n);
}

// Where each element of a record's source comes from: an object's member by key, or an array's
// element by position. Gives nothing for an absent field.
struct Source {
  // Borrowed, as are the pointers that at() returns: they hold only while the decoded value lives.
  const json::Value& value;
  std::size_t fields;

  // Call this before at(), which takes whatever is not an array for an object. An array shorter
  // than the record passes and leaves the remaining fields at their defaults; a longer one is
  // refused. Unknown object keys are not looked for, so they are ignored.
  Result<void> check(std::string_view record, bool repeated) const {
    if (value.is_object()) {
      if (repeated) return fail(fmt::format("{}: a field is given twice", record));
      return {};
    }
    if (value.is_array()) {
      if (value.size() > fields)
        return fail(fmt::format("{}: expected at most {} elements, got {}", record, fields, value.size()));
      return {};
    }
    return fail(fmt::format("{}: expected an object or an array", record));
  }

  // A member that is present but null is returned like any other, so its decoder refuses it
  // instead of keeping the default.
  const json::Value* at(std::size_t index, std::string_view key) const {
    if (value.is_array()) return index < value.size() ? &value[index] : nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  }
};

// {"hide": "F9"} changes that one shortcut and keeps the nine other defaults. The texts are not
// checked for being usable key combinations.
Result<Shortcuts> decode_shortcuts(const json::Value& v, bool repeated) {
  Source src{v, kShortcutFields.size()};
  VRIX_TRY(src.check("shortcuts", repeated));
  Shortcuts s = default_shortcuts();
  for (std::size_t i = 0; i < kShortcutFields.size(); ++i) {
    const auto& f = kShortcutFields[i];
    if (const json::Value* e = src.at(i, f.key)) {
      s.*f.member = VRIX_TRY(decode_text(*e, fmt::format("shortcuts.{}", f.key)));
    }
  }
  return s;
}

}  // namespace

const std::array<ShortcutField, 10>& shortcut_fields() { return kShortcutFields; }

// The private cursor exists only on macOS; elsewhere its keys are grabbed from no other program
// until the user picks some (the pages' default is the same).
#ifdef __APPLE__
constexpr const char* kCursorPrivateDefault = "CommandOrControl+Shift+K";
#else
constexpr const char* kCursorPrivateDefault = "";
#endif

Shortcuts default_shortcuts() {
  return Shortcuts{
      .listen = "CommandOrControl+Shift+L",
      .answer = "CommandOrControl+Shift+I",
      .panel = "CommandOrControl+Shift+P",
      .notes = "CommandOrControl+Shift+N",
      .context = "CommandOrControl+Shift+V",
      .hide = "CommandOrControl+Shift+H",
      .opacity = "CommandOrControl+Shift+O",
      .opacity_up = "CommandOrControl+Shift+Up",
      .opacity_down = "CommandOrControl+Shift+Down",
      .cursor_private = kCursorPrivateDefault,
  };
}

AppSettings default_app_settings() {
  return AppSettings{
      .audio_source = "system",
      .quality_mode = "balanced",
      .always_on_top = true,
      .auto_delete_days = 30,
      .enable_notifications = true,
      .has_seen_tutorial = false,
      .shortcuts = default_shortcuts(),
  };
}

// `repeated` is asked with pointers relative to the record: "" for the record itself, "/shortcuts"
// for the nested one. An empty function means that no repeats are known.
Result<AppSettings> decode_app_settings(const json::Value& value, const RepeatedKeyCheck& repeated) {
  auto was_repeated = [&](std::string_view pointer) { return repeated && repeated(pointer); };
  Source src{value, kAppSettingsFields};
  VRIX_TRY(src.check("settings", was_repeated("")));
  AppSettings s = default_app_settings();
  const auto& k = kAppSettingsKeys;
  if (auto* e = src.at(0, k[0])) s.audio_source = VRIX_TRY(decode_text(*e, k[0]));
  if (auto* e = src.at(1, k[1])) s.quality_mode = VRIX_TRY(decode_text(*e, k[1]));
  if (auto* e = src.at(2, k[2])) s.always_on_top = VRIX_TRY(decode_bool(*e, k[2]));
  if (auto* e = src.at(3, k[3])) s.auto_delete_days = VRIX_TRY(decode_u32(*e, k[3]));
  if (auto* e = src.at(4, k[4])) s.enable_notifications = VRIX_TRY(decode_bool(*e, k[4]));
  if (auto* e = src.at(5, k[5])) s.has_seen_tutorial = VRIX_TRY(decode_bool(*e, k[5]));
  // The pointer has to follow the form the record came in, since an array's element is addressed
  // by its position, not by its key.
  if (auto* e = src.at(6, k[6])) s.shortcuts = VRIX_TRY(decode_shortcuts(*e, was_repeated(value.is_array() ? "/6" : "/shortcuts")));
  return s;
}

// Writes every field under its key, even for a record that was decoded from an array or with
// fields absent. Keys the decoder ignored are not in the result, so saving drops them.
json::Record to_json(const AppSettings& s) {
  json::Record shortcuts = json::Record::object();
  for (const auto& f : kShortcutFields) shortcuts[std::string(f.key)] = s.shortcuts.*f.member;
  json::Record r = json::Record::object();
  r["audioSource"] = s.audio_source;
  r["qualityMode"] = s.quality_mode;
  r["alwaysOnTop"] = s.always_on_top;
  r["autoDeleteDays"] = s.auto_delete_days;
  r["enableNotifications"] = s.enable_notifications;
  r["hasSeenTutorial"] = s.has_seen_tutorial;
  r["shortcuts"] = std::move(shortcuts);
  return r;
}

Result<std::shared_ptr<plugins::Store>> settings_store(shell::Application& app) {
  auto* plugin = app.plugin<plugins::SettingsStorePlugin>();
  if (!plugin) return fail("the settings store plug-in is not registered");
  return plugin->open(kSettingsFile);
}

AppSettings stored_app_settings(const plugins::Store& store) {
  auto stored = store.get(kSettingsKey);
  if (!stored) return default_app_settings();
  auto repeated = [&](std::string_view pointer) {
    // The store is asked about the whole file, so the entry's key goes in front of the record's
    // relative pointer.
    return store.file_repeated_key_at(std::string("/") + kSettingsKey + std::string(pointer));
  };
  // A stored entry that does not decode is replaced whole by the defaults, silently; it stays in the
  // file until the next save replaces it.
  auto decoded = decode_app_settings(*stored, repeated);
  if (!decoded) return default_app_settings();
  return *decoded;
}

// Fails only when the store cannot be had; a missing or undecodable entry still succeeds, with the
// defaults.
Result<AppSettings> load_app_settings(shell::Application& app) {
  auto store = VRIX_TRY(settings_store(app));
  return stored_app_settings(*store);
}

namespace {

Result<json::Text> get_settings(CommandContext& ctx) {
  return json::Text(to_json(VRIX_TRY(load_app_settings(ctx.app()))));
}

struct SaveSettingsArgs {
  AppSettings settings;
  static constexpr auto fields = std::tuple{field("settings", &SaveSettingsArgs::settings)};
};

// By now the arguments are decoded, so a partial record has been filled up with defaults, not with
// the values stored before. Writing to text and parsing again turns the json::Record into the
// json::Value that is stored.
Result<json::Text> save_settings(CommandContext& ctx, const SaveSettingsArgs& args) {
  const auto& settings = args.settings;
  auto store = VRIX_TRY(settings_store(ctx.app()));
  // The whole record replaces the previous entry; nothing of it is merged. A failed write leaves
  // the previous entry in place, in memory as in the file.
  VRIX_TRY(store->set_and_save(kSettingsKey, json::Value::parse(json::write(to_json(settings)))));
  return json::Text::null();
}

constexpr CommandEntry kSettingsCommands[] = {
    sync_command<get_settings>("get_settings", Owner::account),
    sync_command<save_settings>("save_settings", Owner::account),
};

}  // namespace

std::span<const CommandEntry> settings_commands() { return kSettingsCommands; }

}  // namespace vrix::account

namespace vrix {

// Repeated keys are listed by their full path in the arguments, so the argument's own key is put
// in front: for "settings", the relative "/shortcuts" is looked up as "/settings/shortcuts". A
// site without arguments reports no repeats.
Result<account::AppSettings> ArgDecoder<account::AppSettings>::decode(const json::Value& v, const ArgSite& site) {
  std::string base = "/" + json::pointer_token(site.key);
  auto repeated = [&](std::string_view pointer) {
    if (!site.arguments) return false;
    std::string full = base + std::string(pointer);
    for (const auto& p : site.arguments->duplicate_paths)
      if (p == full) return true;
    return false;
  };
  return account::decode_app_settings(v, repeated);
}

}  // namespace vrix
