/*
 * Replaces the program folder with an unpacked update and keeps the replaced one for a rollback.
 * StagingFolder::create() makes the work folder, and the archive must lie at its archive_path()
 * before install_staged_archive() unpacks, checks and swaps it in. The old folder is then parked
 * under the name from previous_version_folder(), where a later call either forgets it or exchanges
 * it back. check_program_folder() is the common test for the installed folder, the unpacked one
 * and a parked one about to be forgotten.
 */
#include "updater/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "updater/archive.hpp"

namespace vrix::updater {

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

// Exchanges the two paths atomically; where the file system cannot, moves `installed` to `aside`
// and `fresh` to `installed`, moving the old folder back when the second step fails.
Result<void> swap_folders(const fs::path& fresh, const fs::path& installed, const fs::path& aside) {
  // After the exchange the old version lies at `fresh`, and `aside` is never created; the caller
  // tells the two ways apart by that.
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) return {};
  // These codes mean that the exchange itself is not supported. On any other error both folders
  // are still where they were, so failing here changes nothing.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return fail(fmt::format("cannot swap in the update at {}: {}", installed.string(), errno_text()));
  if (::rename(installed.c_str(), aside.c_str()) != 0)
    return fail(fmt::format("cannot move {} aside for the update: {}", installed.string(), errno_text()));
  if (::rename(fresh.c_str(), installed.c_str()) != 0) {
    // Taken now, because the rename back may overwrite errno.
    std::string why = errno_text();
    if (::rename(aside.c_str(), installed.c_str()) != 0)
      log::error("app_lib::updater", "[updater] could not move {} back to {}: {}", aside.string(), installed.string(),
                 errno_text());
    return fail(fmt::format("cannot move the update into {}: {}", installed.string(), why));
  }
  return {};
}

}  // namespace

Result<void> check_program_folder(const fs::path& dir, const std::string& executable_name) {
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link bearing the marker's name does not
  // count.
  if (fs::is_regular_file(fs::symlink_status(dir / kProgramFolderMarker, ec))) return {};
  if (fs::is_regular_file(fs::symlink_status(dir / executable_name, ec)) &&
      fs::is_directory(fs::symlink_status(dir / "resources", ec)))
    return {};
  return fail(fmt::format(
      "the update is not installed in {}: an update replaces the whole folder, and this one is not the program's own "
      "(it holds neither {} nor {} beside a resources folder)",
      dir.string(), kProgramFolderMarker, executable_name));
}

fs::path previous_version_folder(const InstallLocation& location) {
  fs::path dir = location.program_dir;
  // A path ending in a slash has an empty last part: "/opt/app/" becomes "/opt/app" here, which
  // gives "/opt/.app.previous".
  if (!dir.has_filename()) dir = dir.parent_path();
  return dir.parent_path() / ("." + dir.filename().string() + ".previous");
}

void forget_previous_version(const InstallLocation& location) {
  std::error_code ec;
  const auto previous = previous_version_folder(location);
  // Only a program folder of ours goes: never a stranger's folder that happens to bear the name.
  if (!fs::is_directory(fs::symlink_status(previous, ec)) || !check_program_folder(previous, location.executable_name))
    return;
  fs::remove_all(previous, ec);
  if (ec) log::warn("app_lib::updater", "[updater] could not remove {}: {}", previous.string(), ec.message());
}

Result<void> roll_back_to_previous_version(const InstallLocation& location) {
  const auto previous = previous_version_folder(location);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(previous, ec)))
    return fail(fmt::format("no previous version to go back to at {}", previous.string()));
  // One exchange without a fallback: if it fails, both versions stay where they were.
  if (::renameat2(AT_FDCWD, previous.c_str(), AT_FDCWD, location.program_dir.c_str(), RENAME_EXCHANGE) != 0)
    return fail(fmt::format("cannot put the previous version back in {}: {}", location.program_dir.string(), errno_text()));
  fs::remove_all(previous, ec);  // now the version that could not start
  log::warn("app_lib::updater", "[updater] the new version could not start; the previous one is back in {}",
            location.program_dir.string());
  return {};
}

Result<InstallLocation> InstallLocation::of_running_program() {
  std::error_code ec;
  // The kernel's link to the running executable, so the result does not depend on the working
  // directory or on how the program was called.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running program: " + ec.message());
  return InstallLocation{exe.parent_path(), exe.filename().string()};
}

Result<StagingFolder> StagingFolder::create(const InstallLocation& location) {
  std::error_code ec;
  if (!fs::is_directory(location.program_dir, ec))
    return fail(fmt::format("the program folder {} does not exist", location.program_dir.string()));
  // Refused before anything is created or removed beside the folder.
  VRIX_TRY(check_program_folder(location.program_dir, location.executable_name));
  fs::path dir = location.program_dir;
  if (!dir.has_filename()) dir = dir.parent_path();
  const std::string prefix = "." + dir.filename().string() + ".update-";
  // Leftovers of an install that was cut short (the process died): only one install runs at a
  // time, so every such folder is stale.
  for (const auto& entry : fs::directory_iterator(dir.parent_path(), ec)) {
    if (!entry.path().filename().string().starts_with(prefix)) continue;
    std::error_code rm;
    fs::remove_all(entry.path(), rm);
    if (rm) log::warn("app_lib::updater", "[updater] could not remove {}: {}", entry.path().string(), rm.message());
  }
  // mkdtemp writes the chosen name over the X's, so `pattern` holds the real path afterwards.
  // Being a sibling of the program folder keeps the later renames on one file system.
  std::string pattern = (dir.parent_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return fail(fmt::format("cannot prepare the update beside {}: {}", location.program_dir.string(), errno_text()));
  return StagingFolder(fs::path(pattern));
}

// An empty dir_ marks an object that owns nothing; without the clear, the moved-from destructor
// could delete the folder still in use.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept : dir_(std::move(other.dir_)) { other.dir_.clear(); }

StagingFolder::~StagingFolder() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
  if (ec) log::warn("app_lib::updater", "[updater] could not remove {}: {}", dir_.string(), ec.message());
}

Result<void> install_staged_archive(const StagingFolder& staging, const InstallLocation& location) {
  const fs::path fresh = staging.unpacked_path();
  VRIX_TRY(unpack_archive(staging.archive_path(), fresh));

  std::error_code ec;
  // The link itself is examined, so a program file that is a symbolic link is refused, as is one
  // its owner cannot execute.
  auto program = fs::symlink_status(fresh / location.executable_name, ec);
  if (ec || !fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none)
    return fail(fmt::format("the update archive holds no program file \"{}\"", location.executable_name));

  // The new folder must be one that a later update may replace in its turn.
  if (auto own = check_program_folder(fresh, location.executable_name); !own)
    return fail(fmt::format("the update archive is not a program folder: it holds neither {} nor a resources folder",
                            kProgramFolderMarker));
  // Tested again, since the folder may have changed after the staging folder was created.
  VRIX_TRY(check_program_folder(location.program_dir, location.executable_name));

  // The new folder takes the installed folder's permissions, not those of a fresh mkdir.
  struct stat installed{};
  if (::stat(location.program_dir.c_str(), &installed) == 0) ::chmod(fresh.c_str(), installed.st_mode & 07777);

  // Inside the staging folder, so a version left there is removed together with it.
  const fs::path aside = staging.dir() / "previous";
  VRIX_TRY(swap_folders(fresh, location.program_dir, aside));
  // The previous version waits beside the folder until the new one has started once.
  const fs::path old = fs::exists(fs::symlink_status(aside, ec)) ? aside : fresh;
  const auto previous = previous_version_folder(location);
  // A rename cannot replace a folder that has content, so the version parked by an earlier update
  // goes first.
  fs::remove_all(previous, ec);
  // The update is already in place, so this only costs the rollback: the old version stays in the
  // staging folder and goes with it.
  if (::rename(old.c_str(), previous.c_str()) != 0)
    log::warn("app_lib::updater", "[updater] could not keep the previous version at {}: {}", previous.string(), errno_text());
  log::info("app_lib::updater", "[updater] installed the update in {}", location.program_dir.string());
  return {};
}

}  // namespace vrix::updater
