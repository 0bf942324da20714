#include "base/app_dirs.hpp"

#include <system_error>

namespace vrix {

namespace {

// An XDG variable counts only when it holds an absolute path; otherwise the home default applies.
Result<std::filesystem::path> base_dir(const Config& config, const std::optional<std::string>& variable,
                                       const char* home_relative) {
  if (variable && variable->starts_with('/')) return std::filesystem::path(*variable);
  if (!config.home || !config.home->starts_with('/'))
    return fail(std::string("could not resolve the home directory: HOME is not set"));
  return std::filesystem::path(*config.home) / home_relative;
}

}  // namespace

Result<std::filesystem::path> app_data_dir(const Config& config, std::string_view identifier) {
  auto base = VRIX_TRY(base_dir(config, config.data_home, ".local/share"));
  return base / std::string(identifier);
}

Result<std::filesystem::path> app_state_dir(const Config& config, std::string_view identifier) {
  auto base = VRIX_TRY(base_dir(config, config.state_home, ".local/state"));
  return base / std::string(identifier);
}

Result<std::filesystem::path> app_log_dir(const Config& config, std::string_view identifier) {
  auto base = VRIX_TRY(base_dir(config, config.state_home, ".local/state"));
  return base / std::string(identifier) / "logs";
}

Result<void> make_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  if (!std::filesystem::is_directory(dir, ec)) return fail(dir.string() + " is not a directory");
  return {};
}

}  // namespace vrix
