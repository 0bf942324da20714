#pragma once
// Waiting for children without polling, for every child the program starts.
//
// `wait_for_exit` sleeps on the child's pidfd, which turns readable when the child ends.
// `ChildReaper` reaps children that must outlive their start (the browser the opener starts): one
// thread per child waits on its pidfd or on the reaper's stop, and the reaper joins them (the ended
// ones at the next start, the rest when it is destroyed, which looks at each child once more and
// leaves a child still running to the system).
//
// Threads: `wait_for_exit` blocks the calling thread (never a runtime worker); `reap_in_background`
// from any thread; the destructor blocks until every reaper thread has ended.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vrix::platform {

// Waits at most `timeout` for `pid` to end, without reaping it; true once it has ended. Without a
// pidfd (an old kernel) it waits a short step only, and the caller looks again.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout);

class ChildReaper {
 public:
  ChildReaper();
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // What `waitpid` said of a child this reaper saw end: its wait status.
  using OnEnd = std::function<void(int wait_status)>;

  // Reaps `pid` once it ends (or, at the latest, looks at it once more when the reaper goes).
  // `on_end`, when given, runs on the reaper's thread with the child's wait status once the child
  // has ended and been reaped here; it does not run for a child left running when the reaper goes.
  void reap_in_background(pid_t pid, OnEnd on_end = {});

 private:
  struct Reaper {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  int stop_fd_ = -1;  // an eventfd, readable once the reaper is being destroyed
  std::mutex mutex_;
  std::vector<Reaper> reapers_;
};

}  // namespace vrix::platform
