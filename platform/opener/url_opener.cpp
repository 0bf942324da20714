#include "opener/url_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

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
  reap_in_background(pid);
  return {};
}

XdgUrlOpener::XdgUrlOpener(std::string program) : program_(std::move(program)), stop_fd_(eventfd(0, EFD_CLOEXEC)) {
  if (stop_fd_ < 0) throw std::runtime_error(fmt::format("eventfd: {}", std::strerror(errno)));
}

XdgUrlOpener::~XdgUrlOpener() {
  const std::uint64_t one = 1;
  (void)::write(stop_fd_, &one, sizeof one);
  for (auto& r : reapers_) r.thread.join();
  ::close(stop_fd_);
}

void XdgUrlOpener::reap_in_background(pid_t pid) {
  std::lock_guard l(mutex_);
  // The threads of children already reaped are joined here, so they do not pile up.
  std::erase_if(reapers_, [](Reaper& r) {
    if (!r.done->load()) return false;
    r.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  // A pidfd turns readable when the child ends, so the wait for it can also wait for the stop.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  reapers_.push_back({std::thread([pid, pidfd, stop = stop_fd_, done] {
                        pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop, POLLIN, 0}};
                        // Without a pidfd (an old kernel) the child is looked at only at the stop.
                        pollfd* first = pidfd >= 0 ? &fds[0] : &fds[1];
                        const nfds_t count = pidfd >= 0 ? 2 : 1;
                        while (::poll(first, count, -1) < 0 && errno == EINTR) {
                        }
                        const bool ended = pidfd >= 0 && fds[0].revents != 0;
                        int status = 0;
                        while (::waitpid(pid, &status, ended ? 0 : WNOHANG) < 0 && errno == EINTR) {
                        }
                        if (pidfd >= 0) ::close(pidfd);
                        done->store(true);
                      }),
                      done});
}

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

std::shared_ptr<UrlOpener> url_opener_from_environment() {
  if (const char* path = std::getenv("VRIX_DEV_OPENER_LOG"); path && *path)
    return std::make_shared<RecordingUrlOpener>(path);
  return std::make_shared<XdgUrlOpener>();
}

}  // namespace vrix::platform
