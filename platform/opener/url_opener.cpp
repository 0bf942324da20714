#include "opener/url_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "process/child_process.hpp"

namespace vrix::platform {

Result<void> XdgUrlOpener::open(const std::string& url, OnEnd on_end) {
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
  ChildReaper::OnEnd reaped;
  if (on_end)
    reaped = [program = program_, on_end = std::move(on_end)](int status) { on_end(opener_outcome(program, status)); };
  reaper_.reap_in_background(pid, std::move(reaped));
  return {};
}

Result<void> opener_outcome(const std::string& program, int wait_status) {
  if (WIFEXITED(wait_status)) {
    if (WEXITSTATUS(wait_status) == 0) return {};
    return fail(fmt::format("{} ended with exit status {}", program, WEXITSTATUS(wait_status)));
  }
  if (WIFSIGNALED(wait_status)) return fail(fmt::format("{} was ended by signal {}", program, WTERMSIG(wait_status)));
  return fail(fmt::format("{} ended with wait status {}", program, wait_status));
}

XdgUrlOpener::XdgUrlOpener(std::string program) : program_(std::move(program)) {}

Result<void> RecordingUrlOpener::open(const std::string& url, OnEnd on_end) {
  std::string failure;
  {
    std::lock_guard l(mutex_);
    opened_.push_back(url);
    if (!log_path_.empty()) {
      std::ofstream out(log_path_, std::ios::app | std::ios::binary);
      out << url << '\n';
      if (!out) return fail(fmt::format("cannot write {}", log_path_));
    }
    failure = failure_;
  }
  if (on_end) on_end(failure.empty() ? Result<void>{} : Result<void>(fail(failure)));
  return {};
}

void RecordingUrlOpener::end_with_failure(std::string text) {
  std::lock_guard l(mutex_);
  failure_ = std::move(text);
}

std::vector<std::string> RecordingUrlOpener::opened() const {
  std::lock_guard l(mutex_);
  return opened_;
}

std::shared_ptr<UrlOpener> url_opener_from_environment() {
  if (const char* path = std::getenv("VRIX_DEV_OPENER_LOG"); path && *path)
    return std::make_shared<RecordingUrlOpener>(path);
  return std::make_shared<XdgUrlOpener>();
}

}  // namespace vrix::platform
