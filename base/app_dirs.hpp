#pragma once
// Where the program keeps its files, after the XDG base-directory rules, from the configuration the
// program read at start:
//   data  $XDG_DATA_HOME/<identifier>         (default ~/.local/share/<identifier>)
//   logs  $XDG_STATE_HOME/<identifier>/logs   (default ~/.local/state/<identifier>/logs)
// Only resolved here; callers create what they need.
//
// Threads: any. The resolvers touch nothing on disk; `make_directories` blocks on the file system.
#include <filesystem>
#include <string_view>

#include "base/config.hpp"
#include "base/result.hpp"

namespace vrix {

Result<std::filesystem::path> app_data_dir(const Config& config, std::string_view identifier);
Result<std::filesystem::path> app_log_dir(const Config& config, std::string_view identifier);
// $XDG_STATE_HOME (or ~/.local/state) with the identifier: the logs' parent, private to the user.
Result<std::filesystem::path> app_state_dir(const Config& config, std::string_view identifier);

// Creates `dir` with every missing parent; an existing directory is fine.
Result<void> make_directories(const std::filesystem::path& dir);

}  // namespace vrix
