#pragma once
// The log file: "<product>.log" in the log directory, rotated before it would pass its size limit.
//
// Rotation closes the file, renames it "<product>_YYYY-MM-DD_HH-MM-SS.log" (UTC time of the rotation;
// a file already holding that name is first renamed with ".bak" appended) and starts a new empty
// file. Of the rotated files (".bak" ones included) only the newest are kept: at start-up those
// beyond three are deleted, before each rotation those beyond two, oldest first by the date in their
// names, so however fast the log rotates the folder holds at most the current file and three more.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/result.hpp"

namespace vrix::log {

struct FileSinkOptions {
  std::filesystem::path directory;
  std::string product;  // the file is "<product>.log"
  std::uintmax_t max_bytes = 1'000'000;
  std::size_t keep_rotated = 3;
  // The time used for a rotation at start-up; writes rotate at the time of the line.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// Any thread (it takes its own mutex). `open` and `write` block on the file system: a write that
// rotates renames and deletes files before it returns.
class RotatingFileSink final : public Sink {
 public:
  // Creates the directory, applies the start-up rules and opens the file for appending.
  static Result<std::shared_ptr<RotatingFileSink>> open(FileSinkOptions options);
  ~RotatingFileSink() override;

  void write(std::chrono::system_clock::time_point when, std::string_view line) override;

  std::filesystem::path path() const;
  // The rotated files, ".bak" ones included, oldest first.
  std::vector<std::filesystem::path> rotated_files() const;

 private:
  explicit RotatingFileSink(FileSinkOptions options) : options_(std::move(options)) {}
  Result<void> open_current();
  void rotate(std::chrono::system_clock::time_point when);
  void prune(std::size_t keep);

  FileSinkOptions options_;
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::uintmax_t size_ = 0;
};

// "_2025-03-14_08-05-09": the suffix a file rotated at `when` gets before ".log".
std::string rotation_suffix(std::chrono::system_clock::time_point when);

}  // namespace vrix::log
