#include "opener/url_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "process/child_process.hpp"

namespace vrix::platform {

Result<void> XdgUrlOpener::open(const std::string& url) {
  std::string program = program_;
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // The opener inherits only its standard descriptors: no database file or socket of ours.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Nor our secrets, nor the signal dispositions this program changed (an ignored SIGPIPE).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  ChildEnvironment environment;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environment.get());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(fmt::format("failed to start {}: {}", program_, std::strerror(rc)));
  reaper_.reap_in_background(pid);
  return {};
}

XdgUrlOpener::XdgUrlOpener(std::string program) : program_(std::move(program)) {}

Result<void> RecordingUrlOpener::open(const std::string& url) {
  std::lock_guard l(mutex_);
  opened_.push_back(url);
  if (!log_path_.empty()) {
    std::ofstream out(log_path_, std::ios::app | std::ios::binary);
    out << url << '\n';
    if (!out) return fail(fmt::format("cannot write {}", log_path_));
  }
  return {};
}

std::vector<std::string> RecordingUrlOpener::opened() const {
  std::lock_guard l(mutex_);
  return opened_;
}

std::shared_ptr<UrlOpener> url_opener_for(const std::optional<std::string>& opener_log) {
  if (opener_log && !opener_log->empty()) return std::make_shared<RecordingUrlOpener>(*opener_log);
  return std::make_shared<XdgUrlOpener>();
}

}  // namespace vrix::platform
