#pragma once
// Temporary folders for tests, removed with everything in them when the test program ends, so that
// runs leave nothing behind in the temporary directory. A folder outlives the test that made it
// (tests restart an app on the files of an earlier one), never the program.
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vrix::test {

namespace detail {
class TempDirs {
 public:
  static TempDirs& instance() {
    static TempDirs dirs;
    return dirs;
  }
  void keep(const std::filesystem::path& p) {
    std::lock_guard l(mutex_);
    dirs_.push_back(p);
  }
  ~TempDirs() {
    for (const auto& d : dirs_) {
      std::error_code ec;
      // A test may have closed a folder to its owner; open it again so it can be emptied.
      std::filesystem::permissions(d, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(d, ec);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> dirs_;
};
}  // namespace detail

// A fresh empty folder "<temporary directory>/<prefix>XXXXXX", removed when the program ends.
// `parent`, when given, holds it instead of the temporary directory.
inline std::filesystem::path make_temp_dir(std::string_view prefix, const std::filesystem::path& parent = {}) {
  const auto in = parent.empty() ? std::filesystem::temp_directory_path() : parent;
  std::string pattern = (in / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  detail::TempDirs::instance().keep(pattern);
  return pattern;
}

}  // namespace vrix::test
