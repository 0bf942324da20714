#include "process/child_reaper.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace vrix::platform {

namespace {

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits until one of `fds` is readable, `timeout_ms` at most (-1: without limit).
void poll_through_signals(pollfd* fds, nfds_t count, int timeout_ms) {
  while (::poll(fds, count, timeout_ms) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const int pidfd = open_pidfd(pid);
  if (pidfd < 0) {
    // ESRCH: the child is gone already (reaped by someone else).
    if (errno == ESRCH) return true;
    // No pidfd (an old kernel): a short step, after which the caller looks at the child again.
    std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(2)));
    return false;
  }
  pollfd fd{pidfd, POLLIN, 0};
  poll_through_signals(&fd, 1, static_cast<int>(timeout.count()));
  ::close(pidfd);
  return fd.revents != 0;
}

ChildReaper::ChildReaper() : stop_fd_(::eventfd(0, EFD_CLOEXEC)) {
  if (stop_fd_ < 0) throw std::runtime_error(fmt::format("eventfd: {}", std::strerror(errno)));
}

ChildReaper::~ChildReaper() {
  const std::uint64_t one = 1;
  (void)::write(stop_fd_, &one, sizeof one);
  for (auto& r : reapers_) r.thread.join();
  ::close(stop_fd_);
}

void ChildReaper::reap_in_background(pid_t pid, OnEnd on_end) {
  std::lock_guard l(mutex_);
  // The threads of children already reaped are joined here, so they do not pile up.
  std::erase_if(reapers_, [](Reaper& r) {
    if (!r.done->load()) return false;
    r.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  // A pidfd turns readable when the child ends, so the wait for it can also wait for the stop.
  const int pidfd = open_pidfd(pid);
  reapers_.push_back({std::thread([pid, pidfd, stop = stop_fd_, done, on_end = std::move(on_end)] {
                        pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop, POLLIN, 0}};
                        // Without a pidfd (an old kernel) the child is looked at only at the stop.
                        pollfd* first = pidfd >= 0 ? &fds[0] : &fds[1];
                        const nfds_t count = pidfd >= 0 ? 2 : 1;
                        poll_through_signals(first, count, -1);
                        const bool ended = pidfd >= 0 && fds[0].revents != 0;
                        int status = 0;
                        pid_t reaped = -1;
                        while ((reaped = ::waitpid(pid, &status, ended ? 0 : WNOHANG)) < 0 && errno == EINTR) {
                        }
                        if (pidfd >= 0) ::close(pidfd);
                        if (reaped == pid && on_end) on_end(status);
                        done->store(true);
                      }),
                      done});
}

}  // namespace vrix::platform
