#pragma once
// An event that tasks wait for: raised once for good (one-shot) or raised and reset again
// (resettable). Waiting suspends the coroutine until the raise; nothing polls.
//
// Threads: `raise`, `reset` and `is_raised` from any thread, under any lock (they never block on a
// waiter); `wait` and `wait_for` from a coroutine on any executor, which resumes on that executor.
// A waiting coroutine keeps the event's state alive, so the event may go away while it is waited on.
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "base/async/asio.hpp"
#include "base/async/wait_set.hpp"

namespace vrix::async {

class Event {
 public:
  enum class Kind { one_shot, resettable };

  explicit Event(Kind kind = Kind::one_shot) : state_(std::make_shared<State>(kind)) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Wakes every waiter; the event stays raised (until `reset`, for a resettable one).
  void raise() {
    {
      std::lock_guard l(state_->mutex);
      state_->raised = true;
    }
    state_->waiters->wake_all();
  }

  // A resettable event becomes unraised: later waits wait for the next raise.
  void reset() {
    if (state_->kind != Kind::resettable) throw std::logic_error("a one-shot event cannot be reset");
    std::lock_guard l(state_->mutex);
    state_->raised = false;
  }

  bool is_raised() const {
    std::lock_guard l(state_->mutex);
    return state_->raised;
  }

  // Completes once the event is raised (at once when it is).
  asio::awaitable<void> wait() const {
    auto s = state_;
    (void)co_await s->waiters->wait(s->mutex, [&s] { return s->raised; });
  }

  // True once the event is raised, false when `limit` passes first.
  asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration limit) const {
    auto s = state_;
    co_return co_await s->waiters->wait(s->mutex, [&s] { return s->raised; }, limit);
  }

  // For a resettable event that wakes a worker: waits until the event is raised or `limit` has
  // passed, then takes the raise (resets the event) in the same step; true when it was raised.
  // Raises that come before the take count once; a raise after it is kept for the next take, so
  // none is lost whatever moment it comes. One taker at a time.
  asio::awaitable<bool> take_for(std::chrono::steady_clock::duration limit) const {
    if (state_->kind != Kind::resettable) throw std::logic_error("a one-shot event cannot be taken");
    auto s = state_;
    (void)co_await s->waiters->wait(s->mutex, [&s] { return s->raised; }, limit);
    std::lock_guard l(s->mutex);
    bool raised = s->raised;
    s->raised = false;
    co_return raised;
  }

  // True while a coroutine waits for the event and no raise has ended its wait.
  bool has_waiters() const { return state_->waiters->parked() > 0; }

 private:
  struct State {
    explicit State(Kind k) : kind(k) {}
    const Kind kind;
    std::mutex mutex;
    bool raised = false;
    std::shared_ptr<detail::WaitSet> waiters = std::make_shared<detail::WaitSet>();
  };
  std::shared_ptr<State> state_;
};

}  // namespace vrix::async
