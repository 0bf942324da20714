/*
 * Builds per-identifier data, state and log paths from environment variables read afresh on each
 * call, and creates directories as a separate step.
 */
#include "base/app_dirs.hpp"

#include <cstdlib>
#include <system_error>

namespace vrix {

namespace {

// An XDG variable counts only when it holds an absolute path; otherwise the home default applies.
Result<std::filesystem::path> base_dir(const char* variable, const char* home_relative) {
  // An empty or relative value fails the slash test: with `data` here and HOME=/home/u, the result
  // is /home/u/.local/share.
  if (const char* v = std::getenv(variable); v && *v == '/') return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return fail(std::string("could not resolve the home directory: HOME is not set"));
  return std::filesystem::path(home) / home_relative;
}

}  // namespace

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  auto base = VRIX_TRY(base_dir("XDG_DATA_HOME", ".local/share"));
  // `identifier` must be relative, since `/` discards `base` when its right side is absolute.
  return base / std::string(identifier);
}

Result<std::filesystem::path> app_state_dir(std::string_view identifier) {
  auto base = VRIX_TRY(base_dir("XDG_STATE_HOME", ".local/state"));
  return base / std::string(identifier);
}

Result<std::filesystem::path> app_log_dir(std::string_view identifier) {
  auto base = VRIX_TRY(base_dir("XDG_STATE_HOME", ".local/state"));
  return base / std::string(identifier) / "logs";
}

Result<void> make_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  // Returns false for a directory that already exists, so only `ec` tells failure.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  if (!std::filesystem::is_directory(dir, ec)) return fail(dir.string() + " is not a directory");
  return {};
}

}  // namespace vrix
