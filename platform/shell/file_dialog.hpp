#pragma once
// The native file-open dialog, a platform service registered by the desktop backend that has one.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vrix::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows the dialog (main thread) and calls `done` once with the chosen paths, or an empty list when
  // the user cancelled.
  virtual void open(const OpenDialogOptions& options, std::function<void(Result<std::vector<std::string>>)> done) = 0;
};

}  // namespace vrix::shell
