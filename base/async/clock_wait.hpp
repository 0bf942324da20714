#pragma once
// Waits measured on a Clock, so that the periods of lifetimes and delays move with a ManualClock in
// tests instead of taking real time. On a clock that moves by itself a wait is a steady timer; on a
// ManualClock it ends once the clock has been advanced that far.
//
// Threads: `sleep_for` from a coroutine on any executor, which resumes there; `call_after` from any
// thread; a `ScheduledCall` on its executor. Either way the wait belongs to the executor's context:
// when that context shuts down first, the wait is dropped with it, and advancing the clock later
// does nothing.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/async/asio.hpp"
#include "base/clock.hpp"

namespace vrix::async {

namespace detail {

using StrandTimer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>,
                                               asio::strand<asio::any_io_executor>>;

// Has `clock` end `timer`'s wait when it reaches `at`. The timer is reached through its strand and
// only while its wait is pending, so a clock that outlives the context touches nothing of it.
inline void cancel_when_reached(const ManualClock& clock, Clock::SteadyTime at, const std::shared_ptr<StrandTimer>& timer) {
  std::weak_ptr<StrandTimer> weak = timer;
  clock.call_when_reached(at, [weak] {
    if (auto t = weak.lock()) asio::post(t->get_executor(), [t] { t->cancel(); });
  });
}

}  // namespace detail

// Completes once `clock` reads `at` or later. `clock` must outlive the wait. An instant taken
// before a task is spawned keeps the task's own start from shifting its end.
inline asio::awaitable<void> sleep_until(const Clock& clock, Clock::SteadyTime at) {
  const auto* manual = dynamic_cast<const ManualClock*>(&clock);
  if (!manual) {
    // Any clock that moves by itself: what is left of the wait, on a steady timer.
    asio::steady_timer timer(co_await asio::this_coro::executor, at - clock.steady_now());
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  if (manual->steady_now() >= at) co_return;
  // A timer that never expires by itself, cancelled by the clock: the pending wait (and with it this
  // coroutine) is owned by the context like any other, so it goes when the context goes.
  auto init = [manual, at](auto handler) {
    auto executor = asio::get_associated_executor(handler);
    auto timer = std::make_shared<detail::StrandTimer>(asio::make_strand(asio::any_io_executor(executor)),
                                                       detail::StrandTimer::time_point::max());
    timer->async_wait(asio::bind_executor(executor, [timer, h = std::move(handler)](boost::system::error_code) mutable {
      std::move(h)();
    }));
    // Only now that the wait is pending may the clock reach the timer.
    detail::cancel_when_reached(*manual, at, timer);
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(init), asio::use_awaitable);
}

// Completes once `d` has passed on `clock`, counted from the first step of the waiting coroutine.
inline asio::awaitable<void> sleep_for(const Clock& clock, std::chrono::steady_clock::duration d) {
  co_await sleep_until(clock, clock.steady_now() + d);
}

// Calls `f` once `d` has passed on `clock`: on `executor` when the clock moves by itself; on the
// thread that advances a ManualClock otherwise, before the advance returns (so a test sees its
// effect at once), which is why `f` must be quick and fit any thread (a post, say).
inline void call_after(const Clock& clock, const asio::any_io_executor& executor, std::chrono::steady_clock::duration d,
                       std::function<void()> f) {
  const auto* manual = dynamic_cast<const ManualClock*>(&clock);
  if (!manual) {
    auto timer = std::make_shared<asio::steady_timer>(executor, d);
    timer->async_wait([timer, f = std::move(f)](boost::system::error_code ec) {
      if (!ec) f();
    });
    return;
  }
  // The pending wait of a timer that never expires stands for the context: gone with it, it takes
  // the call along; once the call has run, the clock cancels it.
  auto timer = std::make_shared<detail::StrandTimer>(asio::make_strand(executor), detail::StrandTimer::time_point::max());
  timer->async_wait([timer](boost::system::error_code) {});
  std::weak_ptr<detail::StrandTimer> weak = timer;
  manual->call_when_reached(manual->steady_now() + d, [weak, f = std::move(f)] {
    auto t = weak.lock();
    if (!t) return;
    f();
    asio::post(t->get_executor(), [t] { t->cancel(); });
  });
}

// A call like `call_after`'s that its owner calls off by destroying it: the wait ends with it and
// holds its context no longer, and `f` does not run. Made and destroyed on `executor` (a strand of
// the owner's, say), where `f` runs when the clock moves by itself; on a ManualClock `f` runs on the
// thread that advances the clock, within the advance, so it must be quick and fit any thread.
class ScheduledCall {
 public:
  ScheduledCall(std::shared_ptr<const Clock> clock, const asio::any_io_executor& executor,
                std::chrono::steady_clock::duration d, std::function<void()> f)
      : manual_(std::dynamic_pointer_cast<const ManualClock>(std::move(clock))) {
    if (!manual_) {
      timer_.emplace(executor, d);
      timer_->async_wait([f = std::move(f)](boost::system::error_code ec) {
        if (!ec) f();
      });
      return;
    }
    call_ = manual_->call_when_reached_later(manual_->steady_now() + d, f);
    if (!call_) f();
  }
  ~ScheduledCall() {
    if (call_) manual_->cancel(*call_);
  }
  ScheduledCall(const ScheduledCall&) = delete;
  ScheduledCall& operator=(const ScheduledCall&) = delete;

 private:
  std::shared_ptr<const ManualClock> manual_;
  std::optional<ManualClock::CallId> call_;
  std::optional<asio::steady_timer> timer_;  // destroyed with the call, which cancels its wait
};

}  // namespace vrix::async
