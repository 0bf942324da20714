#pragma once
// The usage outbox's shared state: the open usage-outbox.db behind one mutex, and the wake signal
// with which reservations and totals tell the report worker that there is something to send.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/guarded.hpp"
#include "base/sqlite.hpp"

namespace vrix {

// A level-triggered wake-up: a notify before the wait is not lost, and several notifies before one
// wait wake it once.
class WakeSignal {
 public:
  void notify() {
    {
      std::lock_guard l(m_);
      pending_ = true;
    }
    cv_.notify_all();
  }
  // True when woken (the signal is consumed), false when `timeout` passed first.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock l(m_);
    bool woken = cv_.wait_for(l, timeout, [&] { return pending_; });
    pending_ = false;
    return woken;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool pending_ = false;
};

class UsageOutbox {
 public:
  explicit UsageOutbox(sqlite::Connection connection)
      : db_(std::move(connection)), wake_(std::make_shared<WakeSignal>()) {}

  auto lock() { return db_.lock(); }
  const std::shared_ptr<WakeSignal>& wake() const { return wake_; }

 private:
  Guarded<sqlite::Connection> db_;
  std::shared_ptr<WakeSignal> wake_;
};

}  // namespace vrix
