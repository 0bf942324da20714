/*
 * Builds a Config by walking one table that pairs each variable name with the member it fills.
 * config_variables exposes that same table, so a listing of the variables cannot drift from what
 * read_config looks up.
 */
#include "base/config.hpp"

#include <array>
#include <string>

namespace vrix {

namespace {

// A Config member without an entry here stays unset after read_config. The array has static
// storage, so the span handed out by config_variables never dangles.
constexpr std::array kVariables{
    ConfigVariable{"XDG_DATA_HOME", &Config::data_home, false},
    ConfigVariable{"XDG_STATE_HOME", &Config::state_home, false},
    ConfigVariable{"XDG_CACHE_HOME", &Config::cache_home, false},
    ConfigVariable{"XDG_RUNTIME_DIR", &Config::runtime_dir, false},
    ConfigVariable{"HOME", &Config::home, false},
    ConfigVariable{"XDG_SESSION_TYPE", &Config::session_type, false},
    ConfigVariable{"WAYLAND_DISPLAY", &Config::wayland_display, false},
    ConfigVariable{"DISPLAY", &Config::display, false},
    ConfigVariable{"PATH", &Config::path, false},
    ConfigVariable{"VRIX_DEV_OPENER_LOG", &Config::opener_log, true},
    ConfigVariable{"VRIX_DEV_RESOURCE_DIR", &Config::resource_dir, true},
    ConfigVariable{"VRIX_DEV_PAGE_CONSOLE", &Config::page_console, true},
    ConfigVariable{"VRIX_DEV_FAKE_AUDIO", &Config::fake_audio, true},
    ConfigVariable{"VRIX_API_URL_DEV", &Config::api_url, true},
    ConfigVariable{"VRIX_DEV_NOTCH", &Config::notch, true},
    ConfigVariable{"VRIX_DEV_AUTH_TOKEN", &Config::auth_token, true},
    ConfigVariable{"VRIX_DEV_REALTIME_URL", &Config::realtime_url, true},
    ConfigVariable{"VRIX_DEV_CA_FILE", &Config::ca_file, true},
    ConfigVariable{"VRIX_DEV_KEYCHAIN", &Config::keychain, true},
};

}  // namespace

std::span<const ConfigVariable> config_variables() { return kVariables; }

Config read_config(const std::function<const char*(const char*)>& lookup) {
  Config config;
  // A null lookup leaves the member empty, while an empty string is stored as a value: DISPLAY set
  // to nothing gives an optional holding "", which Config::non_empty then treats as unset.
  for (const auto& v : kVariables)
    if (const char* value = lookup(std::string(v.name).c_str())) config.*v.field = std::string(value);
  return config;
}

}  // namespace vrix
