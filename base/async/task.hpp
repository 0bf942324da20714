#pragma once
// Background tasks that can be told to stop, awaited for a bounded time and aborted.
//
// The stop signal a task awaits is an `async::Event`. `TaskHandle<T>` is the handle of a coroutine
// started on its own strand: the owner (the exit path, on the main thread) can wait for it
// (blocking, with a limit) and abort it. This Asio has no per-operation cancellation, so aborting drops the task: the handle counts as
// ended at once, the task's later result is discarded, and whatever it still waits on is reclaimed
// when the runtime shuts down.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "base/async/asio.hpp"

namespace vrix::async {

template <class T>
class TaskHandle {
 public:
  // Starts `task` on a new strand of `executor`.
  static TaskHandle spawn(asio::any_io_executor executor, asio::awaitable<T> task) {
    auto s = std::make_shared<State>(asio::make_strand(executor));
    asio::post(s->strand, [s, task = std::move(task)]() mutable {
      asio::co_spawn(s->strand, std::move(task), [s](std::exception_ptr e, T value) {
        std::lock_guard l(s->mutex);
        if (s->done) return;  // aborted: the result is no longer wanted
        if (!e) s->result = std::move(value);
        s->done = true;
        s->cv.notify_all();
      });
    });
    return TaskHandle(std::move(s));
  }

  // Waits at most `limit`; true when the task has ended.
  bool wait_for(std::chrono::steady_clock::duration limit) const {
    std::unique_lock l(state_->mutex);
    return state_->cv.wait_for(l, limit, [&] { return state_->done; });
  }
  void wait() const {
    std::unique_lock l(state_->mutex);
    state_->cv.wait(l, [&] { return state_->done; });
  }
  bool finished() const {
    std::lock_guard l(state_->mutex);
    return state_->done;
  }
  // Drops the task: it counts as ended now, without a result.
  void abort() const {
    std::lock_guard l(state_->mutex);
    state_->done = true;
    state_->cv.notify_all();
  }
  // The value the task returned; nothing while it runs or when it failed or was aborted.
  std::optional<T> result() const {
    std::lock_guard l(state_->mutex);
    return state_->result;
  }

 private:
  struct State {
    explicit State(asio::strand<asio::any_io_executor> s) : strand(s) {}
    asio::strand<asio::any_io_executor> strand;
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<T> result;
  };
  explicit TaskHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// Tasks without a value carry this.
struct Done {};

}  // namespace vrix::async
