/*
 * Keeps JSON key-value stores in memory and writes each one back to its file as a whole. The
 * plug-in opens a store once per path and shares it; a plain set raises a change counter and
 * restarts a timer, whose expiry leads to the same write routine as an explicit save. Saving takes
 * the save mutex first, snapshots the entries under the data mutex, then works on the file with
 * the data mutex released, so readers don't wait for the disk. Keep that lock order. A file that
 * could not be read or parsed marks the store, and the mark makes the next save copy it aside.
 */
#include "plugins/settings_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/app_dirs.hpp"
#include "base/log.hpp"
#include "shell/application.hpp"

namespace vrix::plugins {

namespace {

std::string errno_text(const std::string& what, const std::filesystem::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}

// One write may take fewer bytes than asked: if 4 of 10 go through, the next call starts at offset
// 4 with 6 left.
Result<void> write_fully(int fd, const std::string& data, const std::filesystem::path& p) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("failed to write", p));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes `data` to a temporary file beside `target`, flushes it and renames it over `target`.
Result<void> write_atomically(const std::filesystem::path& target, const std::string& data) {
  VRIX_TRY(make_directories(target.parent_path()));
  // Staying in the target's directory keeps the rename within one file system, where it is atomic.
  // The process id keeps two processes apart and lets remove_leftover_temporaries tell whose file
  // it was.
  std::filesystem::path tmp = target;
  tmp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text("failed to create", tmp));
  auto w = write_fully(fd, data, tmp);
  // Flushing must precede the rename, or a crash could leave the final name on data that never
  // reached the disk.
  if (w && ::fsync(fd) != 0) w = fail(errno_text("failed to flush", tmp));
  // The descriptor is closed even after a failure, but the first error is the one reported.
  if (::close(fd) != 0 && w) w = fail(errno_text("failed to close", tmp));
  if (w && ::rename(tmp.c_str(), target.c_str()) != 0) w = fail(errno_text("failed to replace", target));
  if (!w) {
    ::unlink(tmp.c_str());
    return w;
  }
  // The rename itself is durable only once the directory is flushed.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The target is already replaced here, so a directory that cannot be opened or flushed does not
  // fail the save.
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Takes the first free name: "a.json.bak", then "a.json.bak.1" up to "a.json.bak.999".
Result<std::filesystem::path> copy_aside(const std::filesystem::path& original) {
  for (int i = 0; i < 1000; ++i) {
    std::filesystem::path candidate = original;
    candidate += i == 0 ? std::string(".bak") : ".bak." + std::to_string(i);
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) continue;
    // Without an overwrite option, copy_file reports an error if the name was taken since the
    // check, so no earlier backup is replaced.
    std::filesystem::copy_file(original, candidate, ec);
    if (ec) return fail("failed to keep a copy of the unreadable " + original.string() + ": " + ec.message());
    return candidate;
  }
  return fail("failed to keep a copy of the unreadable " + original.string() + ": no free backup name");
}

}  // namespace

// The timer is built on the strand, so strand_ must stay declared before timer_.
Store::Store(std::filesystem::path path, std::chrono::milliseconds delay, asio::any_io_executor executor)
    : path_(std::move(path)), delay_(delay), strand_(asio::make_strand(executor)), timer_(strand_) {}

namespace {

// Temporary files of saves that were killed before their rename ("<name>.tmp-<pid>"), of processes
// that are gone: they hold nothing that the file itself does not, and would pile up.
void remove_leftover_temporaries(const std::filesystem::path& target) {
  const std::string prefix = target.filename().string() + ".tmp-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string pid_text = name.substr(prefix.size());
    int pid = 0;
    auto [end, parsed] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    // The whole suffix must be a positive number: "12x" stops at the x and is left alone, and kill
    // would treat 0 or a negative value as a process group.
    if (parsed != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) continue;
    // Signal 0 only probes. ESRCH alone proves the process is gone; EPERM would mean it lives
    // under another user, so its file stays.
    if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
      std::error_code remove_error;
      std::filesystem::remove(entry.path(), remove_error);
    }
  }
}

// The file's bytes, or the system's text for why they cannot be read (EACCES, EISDIR, EIO).
Result<std::string> read_whole_file(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return fail(std::strerror(error));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

// A missing file gives an empty store with no backup mark; one that exists but is unreadable,
// malformed or not an object gives an empty store with the mark set.
std::shared_ptr<Store> Store::load(std::filesystem::path path, std::chrono::milliseconds autosave_delay,
                                   asio::any_io_executor executor) {
  // The constructor is private, which rules out make_shared, and weak_from_this in
  // schedule_autosave needs a shared_ptr owner.
  std::shared_ptr<Store> store(new Store(std::move(path), autosave_delay, std::move(executor)));
  remove_leftover_temporaries(store->path_);
  std::error_code ec;
  if (!std::filesystem::exists(store->path_, ec)) return store;
  auto text = read_whole_file(store->path_);
  if (!text) {
    store->backup_pending_ = true;
    log::warn("app_lib::store", "[store] {} is unreadable ({}); starting with an empty store", store->path_.string(),
              text.error());
    return store;
  }
  auto parsed = json::parse(*text);
  if (parsed && parsed->value.is_object()) {
    store->entries_ = std::move(parsed->value);
    store->duplicate_paths_ = std::move(parsed->duplicate_paths);
  } else {
    store->backup_pending_ = true;
    log::warn("app_lib::store", "[store] {} is not a JSON object ({}); starting with an empty store",
              store->path_.string(), parsed ? "another JSON value" : parsed.error());
  }
  return store;
}

// Returns a copy, so the caller's value stays valid after the lock is released.
std::optional<json::Value> Store::get(const std::string& key) const {
  std::lock_guard l(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return *it;
}

bool Store::file_repeated_key_at(const std::string& pointer) const {
  std::lock_guard l(mutex_);
  // Only the exact pointer counts: a repeat recorded at "/a/b" does not answer for "/a".
  return std::find(duplicate_paths_.begin(), duplicate_paths_.end(), pointer) != duplicate_paths_.end();
}

void Store::set(const std::string& key, json::Value value) {
  {
    std::lock_guard l(mutex_);
    entries_[key] = std::move(value);
    ++changes_;
    std::string prefix = "/" + json::pointer_token(key);
    // The added slash limits this to the key's own subtree: replacing "set" clears "/set" and
    // "/set/x" but keeps "/settings".
    std::erase_if(duplicate_paths_, [&](const std::string& p) {
      return p == prefix || p.starts_with(prefix + "/");
    });
  }
  schedule_autosave();
}

// The timer is touched on the strand alone, whichever thread calls. The handlers hold weak
// pointers, so a pending save does not keep the store alive.
void Store::schedule_autosave() {
  std::weak_ptr<Store> weak = weak_from_this();
  asio::post(strand_, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Setting a new expiry cancels the pending wait. With a delay of 100 ms, sets at 0 and 60 ms
    // lead to one save at about 160 ms.
    self->timer_.expires_after(self->delay_);
    self->timer_.async_wait([weak](boost::system::error_code ec) {
      if (ec) return;  // restarted by a later change
      if (auto s = weak.lock()) {
        if (auto r = s->save_if_changed(); !r) log::error("app_lib::store", "[store] automatic save failed: {}", r.error());
      }
    });
  });
}

Result<void> Store::save() {
  std::lock_guard save_lock(save_mutex_);
  return save_locked();
}

// The save mutex is held from the change to its outcome, so no other save can write the new value
// before it is known whether this one succeeded.
Result<void> Store::set_and_save(const std::string& key, json::Value value) {
  std::lock_guard save_lock(save_mutex_);
  std::optional<json::Value> previous;
  std::uint64_t mine;
  {
    std::lock_guard l(mutex_);
    // Stays empty for a key that did not exist, which tells the rollback to erase the key instead
    // of restoring it.
    if (auto it = entries_.find(key); it != entries_.end()) previous = std::move(*it);
    entries_[key] = std::move(value);
    mine = ++changes_;
  }
  auto saved = save_locked();
  if (!saved) {
    // What memory holds must not claim a save that failed; a later change of the key stands.
    std::lock_guard l(mutex_);
    if (changes_ == mine) {
      if (previous) entries_[key] = std::move(*previous);
      else entries_.erase(key);
    }
    return saved;
  }
  std::lock_guard l(mutex_);
  // Dropped only after a successful write, since until then the file still holds the repeated
  // keys.
  std::string prefix = "/" + json::pointer_token(key);
  std::erase_if(duplicate_paths_, [&](const std::string& p) { return p == prefix || p.starts_with(prefix + "/"); });
  return saved;
}

Result<void> Store::save_locked() {
  std::string data;
  bool backup;
  std::uint64_t covered;
  {
    std::lock_guard l(mutex_);
    // Text and counter are taken under one lock so that they match. If the counter is 5 here and a
    // set makes it 6 during the write, 5 is recorded as saved and the next save_if_changed writes
    // again.
    data = entries_.dump(2);
    backup = backup_pending_;
    covered = changes_;
  }
  if (backup) {
    std::error_code ec;
    if (std::filesystem::exists(path_, ec)) {
      // A failed copy returns before the write below, so the original is never replaced without
      // its backup.
      auto copy = VRIX_TRY(copy_aside(path_));
      std::lock_guard l(mutex_);
      backup_path_ = copy;
    }
  }
  VRIX_TRY(write_atomically(path_, data));
  std::lock_guard l(mutex_);
  backup_pending_ = false;
  saved_changes_ = std::max(saved_changes_, covered);
  return {};
}

Result<void> Store::save_if_changed() {
  {
    std::lock_guard l(mutex_);
    if (changes_ == saved_changes_) return {};
  }
  // The data mutex is released by now; save_locked takes it again, and it is not recursive.
  return save();
}

std::optional<std::filesystem::path> Store::backup_path() const {
  std::lock_guard l(mutex_);
  return backup_path_;
}

Result<void> SettingsStorePlugin::initialize(shell::Application& app) {
  identifier_ = app.config().identifier;
  environment_ = app.environment();
  // Having an executor is what open checks to tell that initialisation has run.
  executor_ = app.runtime().executor();
  return {};
}

void SettingsStorePlugin::on_exit(shell::Application&) {
  // A change still waiting for its automatic save is written before the process ends.
  std::lock_guard l(mutex_);
  for (auto& [path, store] : stores_)
    if (auto r = store->save_if_changed(); !r) log::error("app_lib::store", "[store] save at exit failed: {}", r.error());
}

Result<std::shared_ptr<Store>> SettingsStorePlugin::open(const std::string& file_name) {
  if (!executor_) return fail("the store plug-in is not initialised");
  auto dir = VRIX_TRY(app_data_dir(environment_, identifier_));
  auto path = dir / file_name;
  std::lock_guard l(mutex_);
  // A new slot starts null, which marks the first open. The lock is held across the load, so two
  // simultaneous opens cannot build two stores for one path.
  auto& slot = stores_[path];
  if (!slot) slot = Store::load(path, kAutosaveDelay, *executor_);
  return slot;
}

}  // namespace vrix::plugins
