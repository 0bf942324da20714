#pragma once
// The wake-up of the usage-outbox worker. It keeps at most one pending wake: raising it while
// nobody waits makes the next wait end at once, raising it several times before that wait counts
// once, and a raise that arrives while the worker is busy (in the middle of a flush) is kept for
// its next wait instead of being lost.
#include <chrono>
#include <memory>
#include <mutex>

#include "shell/asio.hpp"

namespace vrix::usage_outbox {

class WakeSignal {
 public:
  // Any thread.
  void raise();

  // Waits until the signal is raised or `timeout` has passed; true when woken (the pending wake is
  // used up). One waiter at a time, and it must run on a strand (or a one-threaded executor): the
  // raise reaches the waiting timer through that executor, after the wait has been set up.
  asio::awaitable<bool> wait(std::chrono::steady_clock::duration timeout);

  // True while a raise waits to be taken by a wait.
  bool pending() const;
  // True while a wait is in progress and no raise has ended it: the worker is idle.
  bool waiting() const;

 private:
  mutable std::mutex mutex_;
  bool pending_ = false;
  // The wait in progress, owned by the waiting coroutine (so that nothing here outlives the
  // runtime): its timer, and the executor to which the raise posts the timer's cancellation.
  struct Waiter {
    asio::any_io_executor executor;
    asio::steady_timer timer;
  };
  std::weak_ptr<Waiter> waiter_;
};

}  // namespace vrix::usage_outbox
