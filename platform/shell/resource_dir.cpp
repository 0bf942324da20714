/*
 * Builds the path from the configured override or the /proc/self/exe link, without checking that
 * the directory exists.
 */
#include "shell/resource_dir.hpp"

#include <cstdlib>
#include <system_error>

namespace vrix::shell {

Result<std::filesystem::path> resource_dir(const Config& config) {
  if (auto dir = Config::non_empty(config.resource_dir)) return std::filesystem::path(*dir);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running executable: " + ec.message());
  // The first parent_path drops the file name, the second its folder.
  return exe.parent_path().parent_path() / "resources";
}

}  // namespace vrix::shell
