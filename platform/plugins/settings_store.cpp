#include "plugins/settings_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  if (auto r = make_directories(target.parent_path()); !r) return r;
  std::filesystem::path tmp = target;
  tmp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text("failed to create", tmp));
  auto w = write_fully(fd, data, tmp);
  if (w && ::fsync(fd) != 0) w = fail(errno_text("failed to flush", tmp));
  if (::close(fd) != 0 && w) w = fail(errno_text("failed to close", tmp));
  if (w && ::rename(tmp.c_str(), target.c_str()) != 0) w = fail(errno_text("failed to replace", target));
  if (!w) {
    ::unlink(tmp.c_str());
    return w;
  }
  // The rename itself is durable only once the directory is flushed.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<std::filesystem::path> copy_aside(const std::filesystem::path& original) {
  for (int i = 0; i < 1000; ++i) {
    std::filesystem::path candidate = original;
    candidate += i == 0 ? std::string(".bak") : ".bak." + std::to_string(i);
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) continue;
    std::filesystem::copy_file(original, candidate, ec);
    if (ec) return fail("failed to keep a copy of the unreadable " + original.string() + ": " + ec.message());
    return candidate;
  }
  return fail("failed to keep a copy of the unreadable " + original.string() + ": no free backup name");
}

}  // namespace

Store::Store(std::filesystem::path path, std::chrono::milliseconds delay, asio::any_io_executor executor)
    : path_(std::move(path)), delay_(delay), strand_(asio::make_strand(executor)), timer_(strand_) {}

std::shared_ptr<Store> Store::load(std::filesystem::path path, std::chrono::milliseconds autosave_delay,
                                   asio::any_io_executor executor) {
  std::shared_ptr<Store> store(new Store(std::move(path), autosave_delay, std::move(executor)));
  std::error_code ec;
  if (!std::filesystem::exists(store->path_, ec)) return store;
  std::ifstream in(store->path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = in ? json::parse(text.str()) : Result<json::Parsed>(fail("unreadable"));
  if (parsed && parsed->value.is_object()) {
    store->entries_ = std::move(parsed->value);
    store->duplicate_paths_ = std::move(parsed->duplicate_paths);
  } else {
    store->backup_pending_ = true;
    log::warn("app_lib::store", "[store] {} is not a JSON object; starting with an empty store",
              store->path_.string());
  }
  return store;
}

std::optional<json::Value> Store::get(const std::string& key) const {
  std::lock_guard l(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return *it;
}

bool Store::file_repeated_key_at(const std::string& pointer) const {
  std::lock_guard l(mutex_);
  return std::find(duplicate_paths_.begin(), duplicate_paths_.end(), pointer) != duplicate_paths_.end();
}

void Store::set(const std::string& key, json::Value value) {
  {
    std::lock_guard l(mutex_);
    entries_[key] = std::move(value);
    ++changes_;
    std::string prefix = "/" + json::pointer_token(key);
    std::erase_if(duplicate_paths_, [&](const std::string& p) {
      return p == prefix || p.starts_with(prefix + "/");
    });
  }
  schedule_autosave();
}

void Store::schedule_autosave() {
  std::weak_ptr<Store> weak = weak_from_this();
  asio::post(strand_, [weak] {
    auto self = weak.lock();
    if (!self) return;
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
  std::string data;
  bool backup;
  std::uint64_t covered;
  {
    std::lock_guard l(mutex_);
    data = entries_.dump(2);
    backup = backup_pending_;
    covered = changes_;
  }
  if (backup) {
    std::error_code ec;
    if (std::filesystem::exists(path_, ec)) {
      auto copy = copy_aside(path_);
      if (!copy) return fail(copy.error());
      std::lock_guard l(mutex_);
      backup_path_ = *copy;
    }
  }
  if (auto r = write_atomically(path_, data); !r) return r;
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
  return save();
}

std::optional<std::filesystem::path> Store::backup_path() const {
  std::lock_guard l(mutex_);
  return backup_path_;
}

Result<void> SettingsStorePlugin::initialize(shell::Application& app) {
  identifier_ = app.config().identifier;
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
  auto dir = app_data_dir(identifier_);
  if (!dir) return fail(dir.error());
  auto path = *dir / file_name;
  std::lock_guard l(mutex_);
  auto& slot = stores_[path];
  if (!slot) slot = Store::load(path, kAutosaveDelay, *executor_);
  return slot;
}

}  // namespace vrix::plugins
