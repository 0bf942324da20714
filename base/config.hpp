#pragma once
// The configuration the program takes from its environment, read once at start by the program's
// entry and handed down from there: nothing below it reads a variable of its own, so a test states
// the whole configuration it runs with instead of changing the process's environment.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vrix {

struct Config {
  // Development switches.
  std::optional<std::string> api_url;       // the product service's base URL
  std::optional<std::string> auth_token;    // a session token used instead of the stored one
  std::optional<std::string> realtime_url;  // the realtime speech service's wss origin
  std::optional<std::string> ca_file;       // the only certificates the realtime connection trusts
  std::optional<std::string> fake_audio;    // a scripted microphone
  std::optional<std::string> keychain;      // "memory": secrets kept in memory
  std::optional<std::string> notch;         // "<x>,<width>": a made-up camera notch
  std::optional<std::string> opener_log;    // links appended to this file instead of opened
  std::optional<std::string> resource_dir;  // the resource directory
  std::optional<std::string> page_console;  // set: the pages' console lines go to standard output

  // The desktop session the program runs in.
  std::optional<std::string> home;
  std::optional<std::string> data_home;    // XDG_DATA_HOME
  std::optional<std::string> cache_home;   // XDG_CACHE_HOME
  std::optional<std::string> state_home;   // XDG_STATE_HOME
  std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR
  std::optional<std::string> session_type;  // XDG_SESSION_TYPE
  std::optional<std::string> wayland_display;
  std::optional<std::string> display;  // the X display's name
  std::optional<std::string> path;     // the program search path

  // A Wayland session lets a program read no other program's picture and grab no keys outside its
  // own windows, even through the X server it offers the X programs.
  bool wayland_session() const {
    if (session_type && *session_type == "wayland") return true;
    return non_empty(wayland_display).has_value();
  }

  // The value when it is set and not empty.
  static std::optional<std::string_view> non_empty(const std::optional<std::string>& v) {
    if (!v || v->empty()) return std::nullopt;
    return std::string_view(*v);
  }
};

// One variable of the environment and the field it fills. `development` marks the program's own
// switches (documented with the program); the others are the desktop session's standard ones.
struct ConfigVariable {
  std::string_view name;
  std::optional<std::string> Config::*field;
  bool development;
};

// Every variable the program reads, in the order they are documented.
std::span<const ConfigVariable> config_variables();

// The configuration from `lookup` (a variable's value, or null when it is unset): the program's
// entry passes the process environment, tests a table of their own.
Config read_config(const std::function<const char*(const char*)>& lookup);

}  // namespace vrix
