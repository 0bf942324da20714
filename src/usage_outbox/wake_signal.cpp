#include "usage_outbox/wake_signal.hpp"

#include <stdexcept>

namespace vrix::usage_outbox {

void WakeSignal::raise() {
  std::lock_guard l(mutex_);
  pending_ = true;
  auto waiter = waiter_.lock();
  if (!waiter) return;
  // Cancelled on the waiter's executor: the wait set the timer up there, so the cancellation can
  // only run once the timer is really waiting.
  asio::post(waiter->executor, [w = waiter_] {
    if (auto live = w.lock()) live->timer.cancel();
  });
  waiter_.reset();
}

bool WakeSignal::pending() const {
  std::lock_guard l(mutex_);
  return pending_;
}

bool WakeSignal::waiting() const {
  std::lock_guard l(mutex_);
  return !waiter_.expired();
}

asio::awaitable<bool> WakeSignal::wait(std::chrono::steady_clock::duration timeout) {
  auto executor = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<Waiter>(Waiter{executor, asio::steady_timer(executor, timeout)});
  {
    std::lock_guard l(mutex_);
    if (!waiter_.expired()) throw std::logic_error("usage outbox: a second waiter on the wake signal");
    if (pending_) {
      pending_ = false;
      co_return true;
    }
    waiter_ = waiter;
  }
  boost::system::error_code ec;
  co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  std::lock_guard l(mutex_);
  waiter_.reset();
  bool woken = pending_;
  pending_ = false;
  co_return woken;
}

}  // namespace vrix::usage_outbox
