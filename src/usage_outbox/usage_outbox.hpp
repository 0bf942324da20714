#pragma once
// The usage outbox's shared state: the open usage-outbox.db behind one mutex, the wake event with
// which recorded totals tell the report worker that there is something to send, and the clock that
// gives "now" to the rows.
//
// Threads: any; the database is reached under the mutex only, and each row operation blocks on the
// file for as long as its statement runs (the report worker never holds the mutex across a request).
#include <memory>
#include <mutex>

#include "base/async/event.hpp"
#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/sqlite.hpp"

namespace vrix::usage_outbox {

class UsageOutbox {
 public:
  explicit UsageOutbox(sqlite::Connection connection, std::shared_ptr<const Clock> clock = Clock::system())
      : db_(std::move(connection)), clock_(std::move(clock)) {}

  // The connection's lock, or the poisoned-lock text.
  auto lock() { return db_.lock(); }
  // Raised by every recorded total; the worker takes it (`take_for`) before each look at the rows.
  async::Event& wake() { return wake_; }

  std::shared_ptr<const Clock> clock() const {
    std::lock_guard l(clock_mutex_);
    return clock_;
  }
  // Replaces the clock (the setup step passes the program's clock service when there is one).
  void use_clock(std::shared_ptr<const Clock> clock) {
    std::lock_guard l(clock_mutex_);
    clock_ = std::move(clock);
  }

 private:
  Guarded<sqlite::Connection> db_;
  async::Event wake_{async::Event::Kind::resettable};
  mutable std::mutex clock_mutex_;
  std::shared_ptr<const Clock> clock_;
};

// The outbox's schema steps on an open connection (the setup step opens the file; the queries that
// rely on the schema live beside it).
Result<void> prepare_usage_outbox_db(sqlite::Connection& db);

}  // namespace vrix::usage_outbox
