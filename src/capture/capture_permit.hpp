#pragma once
// A one-permit semaphore for coroutines on the asynchronous runtime: the watch loop only tries it,
// a chat frame waits for it without holding a worker thread. Waiters are served in arrival order;
// a released permit passes straight to the oldest waiter.
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/asio.hpp"

namespace vrix::capture {

class CapturePermit {
 public:
  // Held permit; gives it back when destroyed.
  class Held {
   public:
    Held() = default;
    explicit Held(CapturePermit* owner) : owner_(owner) {}
    Held(Held&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    Held& operator=(Held&& o) noexcept {
      if (this != &o) {
        release();
        owner_ = std::exchange(o.owner_, nullptr);
      }
      return *this;
    }
    ~Held() { release(); }
    explicit operator bool() const { return owner_ != nullptr; }
    void release() {
      if (auto* o = std::exchange(owner_, nullptr)) o->give_back();
    }

   private:
    CapturePermit* owner_ = nullptr;
  };

  CapturePermit() = default;
  CapturePermit(const CapturePermit&) = delete;
  CapturePermit& operator=(const CapturePermit&) = delete;

  // The permit when it is free now, else an empty holder.
  Held try_acquire() {
    std::lock_guard l(mutex_);
    if (taken_) return Held();
    taken_ = true;
    return Held(this);
  }

  // Waits (without a time limit) until the permit is this caller's.
  asio::awaitable<Held> acquire() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          std::unique_lock l(mutex_);
          if (!taken_) {
            taken_ = true;
            l.unlock();
            asio::post(std::move(handler));
            return;
          }
          waiters_.push_back(std::make_unique<Waiter<decltype(handler)>>(std::move(handler)));
        },
        asio::use_awaitable);
    co_return Held(this);
  }

  bool taken() const {
    std::lock_guard l(mutex_);
    return taken_;
  }

 private:
  struct WaiterBase {
    virtual ~WaiterBase() = default;
    virtual void resume() = 0;
  };
  template <class H>
  struct Waiter final : WaiterBase {
    explicit Waiter(H h) : handler(std::move(h)) {}
    void resume() override { asio::post(std::move(handler)); }
    H handler;
  };

  void give_back() {
    std::unique_ptr<WaiterBase> next;
    {
      std::lock_guard l(mutex_);
      if (waiters_.empty()) {
        taken_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    // The permit stays taken: it now belongs to the resumed waiter.
    next->resume();
  }

  mutable std::mutex mutex_;
  bool taken_ = false;
  std::deque<std::unique_ptr<WaiterBase>> waiters_;
};

}  // namespace vrix::capture
