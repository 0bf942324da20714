#pragma once
// A mutex for tasks of the asynchronous runtime: it is held across waits, and a task that waits for it
// is suspended instead of blocking its worker thread. Waiters get it in the order they asked.
//
// Threads: `lock` from a coroutine on any executor; `try_lock`, `idle` and the guard's release from
// any thread. The next waiter resumes on its own executor.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/async/asio.hpp"

namespace vrix::async {

class AsyncMutex {
 public:
  // Releases the mutex when it goes (to the next waiter, when there is one).
  class Guard {
   public:
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    Guard(Guard&& o) noexcept : mutex_(std::exchange(o.mutex_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (mutex_) mutex_->unlock();
    }

   private:
    AsyncMutex* mutex_;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  asio::awaitable<Guard> lock();

  // The mutex when no task holds it now, else nothing; never waits.
  std::optional<Guard> try_lock() {
    std::lock_guard l(mutex_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return std::optional<Guard>(std::in_place, this);
  }

  // True when no task holds it (for tests and diagnostics; the answer may be stale at once).
  bool idle() const {
    std::lock_guard l(mutex_);
    return !locked_;
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;
  };
  template <class Handler>
  struct WaiterOf final : Waiter {
    explicit WaiterOf(Handler h) : handler(std::move(h)) {}
    void resume() override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
    }
    Handler handler;
  };

  template <class Token>
  auto async_acquire(Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this](auto handler) {
          std::unique_ptr<Waiter> waiter = std::make_unique<WaiterOf<decltype(handler)>>(std::move(handler));
          {
            std::lock_guard l(mutex_);
            if (locked_) {
              waiters_.push_back(std::move(waiter));
              return;
            }
            locked_ = true;
          }
          waiter->resume();
        },
        token);
  }

  // Hands the mutex to the oldest waiter, or frees it.
  void unlock() {
    std::unique_ptr<Waiter> next;
    {
      std::lock_guard l(mutex_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next->resume();
  }

  mutable std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

inline asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await async_acquire(asio::use_awaitable);
  co_return Guard(this);
}

}  // namespace vrix::async
