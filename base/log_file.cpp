/*
 * Appends each log line to one current file and, when the next line would not fit, moves that file
 * aside under a time-stamped name. `open` first tidies up what an earlier run left, then hands out
 * the sink; from then on `write` decides about rotation from `size_`, a running count kept in
 * memory, so it need not ask the file system for each line. The stamp in the name is the sole
 * record of a rotated file's age: `rotation_suffix` writes it, `is_stamp` recognises it and
 * `prune` relies on its order.
 */
#include "base/log_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <tuple>

namespace vrix::log {

namespace {

constexpr std::size_t kStampLength = 19;  // YYYY-MM-DD_HH-MM-SS

// Checks the shape alone, not the ranges, so a month of 99 passes. In 2025-03-14_08-05-09 the
// dashes stand at 4, 7, 13 and 16 and the underscore at 10. The layout must stay in step with
// `rotation_suffix`, or rotated files would no longer be found and pruned.
bool is_stamp(std::string_view s) {
  if (s.size() != kStampLength) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool sep = i == 4 || i == 7 || i == 13 || i == 16;
    if (i == 10) {
      if (c != '_') return false;
    } else if (sep) {
      if (c != '-') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string rotation_suffix(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

Result<std::shared_ptr<RotatingFileSink>> RotatingFileSink::open(FileSinkOptions options) {
  std::error_code ec;
  std::filesystem::create_directories(options.directory, ec);
  if (ec) return fail(fmt::format("failed to create the log directory {}: {}", options.directory.string(), ec.message()));
  std::shared_ptr<RotatingFileSink> sink(new RotatingFileSink(std::move(options)));
  std::lock_guard l(sink->mutex_);
  auto current = sink->path();
  auto size = std::filesystem::file_size(current, ec);
  // A missing file sets `ec` and is left for `open_current` to create.
  if (!ec && size >= sink->options_.max_bytes) sink->rotate(sink->options_.now());
  sink->prune(sink->options_.keep_rotated);
  // `rotate` reports no error. If it ran and could not open its new file, `file_` is still null
  // and this second attempt brings the reason to the caller.
  if (!sink->file_)
    VRIX_TRY(sink->open_current());
  return sink;
}

RotatingFileSink::~RotatingFileSink() {
  if (file_) std::fclose(file_);
}

std::filesystem::path RotatingFileSink::path() const { return options_.directory / (options_.product + ".log"); }

Result<void> RotatingFileSink::open_current() {
  auto p = path();
  // The "e" flag closes the descriptor on exec, so a program started from this one does not
  // inherit the log.
  file_ = std::fopen(p.c_str(), "abe");
  if (!file_) return fail(fmt::format("failed to open the log file {}: {}", p.string(), std::strerror(errno)));
  std::error_code ec;
  auto size = std::filesystem::file_size(p, ec);
  size_ = ec ? 0 : size;
  return {};
}

std::vector<std::filesystem::path> RotatingFileSink::rotated_files() const {
  // By stamp, then a ".bak" (the older of two rotations in one second) before the plain name.
  std::vector<std::tuple<std::string, bool, std::filesystem::path>> found;
  std::error_code ec;
  std::string prefix = options_.product + "_";
  for (const auto& entry : std::filesystem::directory_iterator(options_.directory, ec)) {
    std::string name = entry.path().filename().string();
    const bool bak = name.ends_with(".log.bak");
    if (!name.starts_with(prefix) || !(bak || name.ends_with(".log"))) continue;
    std::string_view stamp(name);
    // Cuts off the prefix and ".log.bak" (8 characters) or ".log" (4). The prefix ends in an
    // underscore, which neither ending contains, so the two cannot overlap and the length cannot
    // wrap below zero.
    stamp = stamp.substr(prefix.size(), stamp.size() - prefix.size() - (bak ? 8 : 4));
    if (!is_stamp(stamp)) continue;
    found.emplace_back(std::string(stamp), !bak, entry.path());
  }
  // The stamp's fixed-width fields sort in time order as text.
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> out;
  for (auto& [stamp, plain, p] : found) out.push_back(std::move(p));
  return out;
}

void RotatingFileSink::prune(std::size_t keep) {
  auto files = rotated_files();
  // Also keeps the subtraction below from wrapping. With 5 files and `keep` 3, the loop removes
  // indexes 0 and 1, the two oldest.
  if (files.size() <= keep) return;
  std::error_code ec;
  for (std::size_t i = 0; i < files.size() - keep; ++i) std::filesystem::remove(files[i], ec);
}

void RotatingFileSink::rotate(std::chrono::system_clock::time_point when) {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  // Makes room for the file about to be added: with `keep_rotated` 3, two stay and the new one is
  // the third.
  prune(options_.keep_rotated > 0 ? options_.keep_rotated - 1 : 0);
  auto target = options_.directory / (options_.product + rotation_suffix(when) + ".log");
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) {
    auto bak = target;
    bak += ".bak";
    std::filesystem::rename(target, bak, ec);
  }
  std::filesystem::rename(path(), target, ec);
  // A new empty file, whatever became of the old one.
  auto p = path();
  file_ = std::fopen(p.c_str(), "wbe");
  size_ = 0;
}

void RotatingFileSink::write(std::chrono::system_clock::time_point when, std::string_view line) {
  std::lock_guard l(mutex_);
  std::uintmax_t bytes = line.size() + 1;
  // With a limit of 100 and 90 bytes written, a 9-character line and its newline reach exactly 100
  // and stay; one character more rotates first. An empty file is never rotated, so a line longer
  // than the whole limit is still written, alone in its file.
  if (size_ > 0 && size_ + bytes > options_.max_bytes) rotate(when);
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
  size_ += bytes;
}

}  // namespace vrix::log
