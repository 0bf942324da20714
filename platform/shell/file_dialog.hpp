#pragma once
// The native file-open dialog, one of the platform backends: the desktop's own (GTK's on the real
// desktop), none where there is no desktop, a scripted one for tests.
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

// Where no desktop shows dialogs (headless runs): every request fails with the same text.
class UnavailableFileDialog final : public FileDialog {
 public:
  void open(const OpenDialogOptions&, std::function<void(Result<std::vector<std::string>>)> done) override {
    done(fail(std::string("the file dialog is not available on this desktop")));
  }
};

// For tests: answers every request at once with `answer` and keeps the last options.
class ScriptedFileDialog final : public FileDialog {
 public:
  std::vector<std::string> answer;
  OpenDialogOptions seen;
  void open(const OpenDialogOptions& options, std::function<void(Result<std::vector<std::string>>)> done) override {
    seen = options;
    done(answer);
  }
};

}  // namespace vrix::shell
