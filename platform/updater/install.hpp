#pragma once
// Installing an update archive in place of the program folder.
//
// Threads: every function blocks on the file system (copies, unpacking, renames, removing a
// folder tree): the updater runs them on the blocking pool; the start-up's rollback and clean-up
// run on the main thread before any window exists.
//
// Everything happens in a staging folder created beside the program folder (same file system): the
// archive is downloaded there, verified, unpacked into a new folder there, checked to hold the
// program, and only then swapped with the program folder by one atomic rename exchange (or, where the
// file system cannot exchange, two renames that are undone when the second fails). Until that swap
// the installed folder is never touched, so every earlier failure leaves the running version as it
// was. The previous version is kept beside the folder (".<name>.previous") until the new program
// has started once, so that a new program that cannot start is rolled back.
//
// An update replaces the whole folder, so it is installed only into a folder that is the program's
// own: one holding the marker file `kProgramFolderMarker`, or the dedicated layout of the program
// file beside a "resources" folder. A copy of the program in ~/bin or /usr/local/bin is refused.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace vrix::updater {

struct InstallLocation {
  std::filesystem::path program_dir;  // the installed program folder
  std::string executable_name;        // the program file inside it

  // The folder and file of the running executable.
  static Result<InstallLocation> of_running_program();
};

inline constexpr const char* kProgramFolderMarker = ".vrix-program-folder";

// Success when `dir` is a program folder by the rule above, else the reason.
Result<void> check_program_folder(const std::filesystem::path& dir, const std::string& executable_name);

// Where the previous version waits until the new one has started.
std::filesystem::path previous_version_folder(const InstallLocation& location);
// The new version started: the previous one is no longer needed.
void forget_previous_version(const InstallLocation& location);
// The new version cannot start: the previous one goes back in place (the new one is removed).
Result<void> roll_back_to_previous_version(const InstallLocation& location);

class StagingFolder {
 public:
  // Creates ".<program folder name>.update-XXXXXX" beside the program folder, removing the staging
  // folders that an interrupted earlier install left there.
  static Result<StagingFolder> create(const InstallLocation& location);
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder();

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path archive_path() const { return dir_ / "update.tar"; }
  std::filesystem::path unpacked_path() const { return dir_ / "program"; }

 private:
  explicit StagingFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
};

// Unpacks the staged (already verified) archive, checks that it holds the program file, and swaps it
// in place of the program folder.
Result<void> install_staged_archive(const StagingFolder& staging, const InstallLocation& location);

}  // namespace vrix::updater
