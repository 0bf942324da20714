#pragma once
// Threads: a `Store`'s calls from any thread (it takes its own mutex); `load`, `save`,
// `set_and_save` and `save_if_changed` block on the file system (a write is flushed to disk before
// its rename), so they run on the main thread inside a command or on the blocking pool; the
// automatic save runs on the store's strand of the runtime. `SettingsStorePlugin::open` blocks the
// same way on the first open of a file.
//
// Key-value store files with automatic saving. A store is one JSON object of keys held in memory
// and written to its file in the application data directory: at once on `save`, and after a
// quiet period following the last `set`.
//
// Writes are atomic (a temporary file beside the target, flushed to disk, then renamed over it), so
// a crash never leaves half a file; temporaries left by a killed save are removed when it is read. A file that exists but does not read as a JSON object opens as
// an empty store; before the first save replaces it, it is copied aside to "<name>.bak" (or
// "<name>.bak.N" when that name is taken), so a damaged file is never lost silently.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/async/asio.hpp"
#include "shell/plugin.hpp"

namespace vrix::plugins {

class Store : public std::enable_shared_from_this<Store> {
 public:
  // Reads `path` (see above); does not write anything.
  static std::shared_ptr<Store> load(std::filesystem::path path, std::chrono::milliseconds autosave_delay,
                                     asio::any_io_executor executor);

  std::optional<json::Value> get(const std::string& key) const;
  // True when the file's text repeated a key in an object at `pointer` (e.g. "/settings") and the
  // entry has not been replaced since.
  bool file_repeated_key_at(const std::string& pointer) const;
  // Replaces the value in memory and restarts the automatic-save delay.
  void set(const std::string& key, json::Value value);
  // Writes every key now.
  Result<void> save();
  // Replaces the value and writes every key now; when the write fails, the previous value is put
  // back (unless the key changed again meanwhile), so memory never shows what the file lacks.
  Result<void> set_and_save(const std::string& key, json::Value value);
  // Writes only when something changed since the last save.
  Result<void> save_if_changed();

  const std::filesystem::path& path() const { return path_; }
  // Where the unreadable original was copied by the first save, once it has been.
  std::optional<std::filesystem::path> backup_path() const;

 private:
  Store(std::filesystem::path path, std::chrono::milliseconds delay, asio::any_io_executor executor);
  void schedule_autosave();
  Result<void> save_locked();  // under save_mutex_

  std::filesystem::path path_;
  std::chrono::milliseconds delay_;
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  mutable std::mutex mutex_;
  json::Value entries_ = json::Value::object();
  bool backup_pending_ = false;
  std::vector<std::string> duplicate_paths_;  // of the file as it was read
  std::uint64_t changes_ = 0;        // sets so far
  std::uint64_t saved_changes_ = 0;  // sets covered by the last save
  std::optional<std::filesystem::path> backup_path_;
  std::mutex save_mutex_;  // one file write at a time
};

class SettingsStorePlugin final : public shell::Plugin {
 public:
  static constexpr std::chrono::milliseconds kAutosaveDelay{100};

  std::string_view name() const override { return "store"; }
  Result<void> initialize(shell::Application& app) override;
  void on_exit(shell::Application& app) override;

  // The store of `file_name` in the application data directory; the same store for the same file.
  Result<std::shared_ptr<Store>> open(const std::string& file_name);

 private:
  std::string identifier_;
  Config environment_;
  std::optional<asio::any_io_executor> executor_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

}  // namespace vrix::plugins
