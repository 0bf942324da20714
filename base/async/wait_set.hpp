#pragma once
// The suspension under Event and Channel: coroutines parked until their owner wakes them, each with
// an optional time limit. Nothing polls: a wake posts every parked coroutine to its own executor.
//
// Threads: `wait` from a coroutine on any executor; `wake_all` from any thread, with or without the
// owner's mutex held (it only posts), except `Wake::here`, which may run a woken coroutine inside
// the call and so is for wakers that hold no lock. The owner's mutex guards the condition; the set's own mutex is
// taken after it, never before.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/async/asio.hpp"
#include "base/async/resumer.hpp"
#include "base/clock.hpp"

namespace vrix::async::detail {

class WaitSet : public std::enable_shared_from_this<WaitSet> {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // A wait's time limit: a steady duration, or an instant of a ManualClock, reached only when the
  // clock is advanced that far. The clock is held so that a waiter never outlives it.
  struct Limit {
    std::optional<Duration> after;
    std::shared_ptr<const ManualClock> clock;
    Clock::SteadyTime at{};
    static Limit none() { return {}; }
    static Limit duration(Duration d) { return {.after = d}; }
    static Limit until(std::shared_ptr<const ManualClock> c, Clock::SteadyTime t) { return {.clock = std::move(c), .at = t}; }
  };

  // True at once when `ready()` holds (read under `owner_mutex`); otherwise true after the next
  // `wake_all`, or false when `timeout` has passed first.
  template <class Ready>
  asio::awaitable<bool> wait(std::mutex& owner_mutex, Ready ready, std::optional<Duration> timeout = std::nullopt) {
    return wait(owner_mutex, std::move(ready), timeout ? Limit::duration(*timeout) : Limit::none());
  }

  template <class Ready>
  asio::awaitable<bool> wait(std::mutex& owner_mutex, Ready ready, Limit limit) {
    auto self = shared_from_this();
    auto init = [self, &owner_mutex, ready = std::move(ready), limit = std::move(limit)](auto handler) mutable {
      self->park(owner_mutex, ready, std::move(limit), std::move(handler));
    };
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(std::move(init), asio::use_awaitable);
    co_return co_await std::move(operation);
  }

  // How a wake resumes the parked coroutines: each posted to its executor, or, on a thread that
  // runs a waiter's own io_context, on this thread when that executor is free (see
  // `Resumer::here`); the waker then must hold no lock the resumed coroutine may take.
  enum class Wake { post, here };

  // Wakes every coroutine parked now.
  void wake_all(Wake how = Wake::post) {
    std::map<std::uint64_t, std::unique_ptr<Waiter>> woken;
    {
      std::lock_guard l(mutex_);
      woken.swap(waiters_);
    }
    for (auto& [id, w] : woken) w->complete(true, true, how);
  }

  std::size_t parked() const {
    std::lock_guard l(mutex_);
    return waiters_.size();
  }

 private:
  using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>,
                                           asio::strand<asio::any_io_executor>>;

  struct Waiter {
    // A waiter that ends before its instant on a manual clock takes its call off the clock, which
    // then counts only the waits still pending.
    virtual ~Waiter() {
      if (clock_call) clock->cancel(*clock_call);
    }
    virtual void resume(bool woken, Wake how) = 0;
    // The time limit, when there is one; cancelled through its strand once the waiter is done.
    std::shared_ptr<Timer> timer;
    // Or the limit's call on a manual clock.
    std::shared_ptr<const ManualClock> clock;
    std::optional<ManualClock::CallId> clock_call;
    // The waiter's context, and the hook that lets the waiter go if that context shuts down first.
    std::shared_ptr<ContextLiveness::State> liveness;
    std::optional<std::uint64_t> hook;
    // Woken (or timed out, with `cancel_timer` false as the timer has fired).
    void complete(bool woken, bool cancel_timer = true, Wake how = Wake::post) {
      {
        std::lock_guard l(liveness->mutex);
        if (liveness->alive) {
          if (hook) liveness->at_shutdown.erase(*hook);
          // The timer goes with the cancel: the waking thread may drop this waiter after the
          // waiter's context has ended, and a timer must not outlive its context.
          if (timer && cancel_timer) {
            auto ex = timer->get_executor();
            asio::post(ex, [t = std::move(timer)] { t->cancel(); });
          }
        }
      }
      resume(woken, how);
    }
  };
  template <class Resume>
  struct WaiterOf final : Waiter {
    explicit WaiterOf(Resume r) : resume_fn(std::move(r)) {}
    void resume(bool woken, Wake how) override {
      if (how == Wake::here) resume_fn.here(woken);
      else resume_fn(woken);
    }
    Resume resume_fn;
  };

  template <class Ready, class Handler>
  void park(std::mutex& owner_mutex, Ready& ready, Limit limit, Handler handler) {
    auto executor = asio::get_associated_executor(handler);
    auto liveness = liveness_of(executor);
    auto resume = resumer(std::move(handler));
    std::unique_lock owner(owner_mutex);
    if (ready()) {
      owner.unlock();
      resume(true);
      return;
    }
    auto waiter = std::make_unique<WaiterOf<decltype(resume)>>(std::move(resume));
    std::shared_ptr<Timer> timer;
    if (limit.after) {
      timer = std::make_shared<Timer>(asio::make_strand(asio::any_io_executor(executor)), *limit.after);
      waiter->timer = timer;
    }
    waiter->liveness = liveness;
    std::uint64_t id;
    {
      // The hook is registered under the set's lock, so a shutdown that runs it at once finds the
      // waiter in place. A context that is already shutting down registers none: its waiter stays
      // until woken, as nothing can wake it sooner.
      std::lock_guard l(mutex_);
      id = ++next_id_;
      if (limit.clock) {
        // Registered under the set's lock: a wake cannot take the waiter before its call is known,
        // and a clock advanced meanwhile expires it only once it is in place.
        auto call = limit.clock->call_when_reached_later(limit.at, [weak = weak_from_this(), id] {
          if (auto set = weak.lock()) set->expire(id);
        });
        if (!call) {
          // The instant has passed already: timed out, with nothing parked.
          owner.unlock();
          waiter->resume(false, Wake::post);
          return;
        }
        waiter->clock = std::move(limit.clock);
        waiter->clock_call = call;
      }
      waiter->hook = liveness->on_shutdown([weak = weak_from_this(), id] {
        if (auto set = weak.lock()) set->drop(id);
      });
      waiters_.emplace(id, std::move(waiter));
    }
    owner.unlock();
    if (timer)
      timer->async_wait([self = shared_from_this(), id](const boost::system::error_code& ec) {
        if (!ec) self->expire(id);
      });
  }

  void expire(std::uint64_t id) {
    std::unique_ptr<Waiter> w;
    {
      std::lock_guard l(mutex_);
      auto it = waiters_.find(id);
      if (it == waiters_.end()) return;  // woken first
      w = std::move(it->second);
      waiters_.erase(it);
    }
    w->complete(false, false);
  }

  // Lets a waiter go unresumed: its context is shutting down. Its handler and timer are destroyed
  // here, while the context's services still exist.
  void drop(std::uint64_t id) {
    std::unique_ptr<Waiter> w;
    std::lock_guard l(mutex_);
    auto it = waiters_.find(id);
    if (it == waiters_.end()) return;
    w = std::move(it->second);
    waiters_.erase(it);
  }

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::unique_ptr<Waiter>> waiters_;
};

}  // namespace vrix::async::detail
