/*
 * Checks how recorded usage totals are reported, retried, blocked and purged, first for a single
 * flush and then for the worker that repeats it. The flush tests run one coroutine to its end on a
 * private io_context, with a clock they move by hand and fakes that record each request. The
 * worker tests run the loop on two real threads, so they share state with it under a mutex and
 * poll until an expected effect appears. Both capture the log through a global sink, which their
 * destructors reset.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>

#include "base/log.hpp"
#include "captured_log.hpp"
#include "usage_outbox/report_outcome.hpp"
#include "usage_outbox/worker.hpp"
#include "usage_outbox_fixture.hpp"

namespace vrix::test {
namespace {

using usage_outbox::DueReport;
using usage_outbox::ReportReply;

// Takes the body before the retry time, the reverse of ReportReply. Both are optional strings, so
// swapped arguments would still compile.
ReportReply status(int code, std::optional<std::string> body = std::nullopt,
                   std::optional<std::string> retry_after = std::nullopt) {
  return ReportReply{code, std::move(retry_after), std::move(body)};
}
// Status 200 alone is no acknowledgement: the same status with "ok": false or a body that is not
// JSON counts as a failure in the tests below.
ReportReply ok() { return status(200, R"({"ok":true})"); }

// The flush against fake services: a token that the test can change, a session user, and a scripted
// reply per report (an acknowledgement when nothing is scripted).
class UsageFlush : public UsageOutboxFixture {
 protected:
  UsageFlush() {
    log_ = std::make_shared<CapturedLog>();
    log::set_sink(log_);
    log::set_console(log::Console::none);
  }
  ~UsageFlush() override {
    log::set_sink(nullptr);
    log::set_console(log::Console::stdout_stream);
  }

  // The closures read the fixture's members on each call, so a test can change the token or the
  // user between two calls, even in the middle of a flush.
  usage_outbox::FlushServices services() {
    usage_outbox::FlushServices s;
    s.token = [this] { return token; };
    s.session_user = [this](std::string t) -> asio::awaitable<Result<json::Value>> {
      user_requests.push_back(std::move(t));
      co_return user;
    };
    s.base_url = [] { return std::string(kOrigin); };
    s.report = [this](DueReport row, std::string t) -> asio::awaitable<ReportReply> {
      sent.push_back(row);
      tokens_sent.push_back(t);
      // Runs after the report is recorded but before its reply is returned. The argument therefore
      // counts the current report, 1 for the first, and a change made here is in place before the
      // next report.
      if (after_report) after_report(sent.size());
      if (replies.empty()) co_return ok();
      auto r = replies.front();
      replies.pop_front();
      co_return r;
    };
    return s;
  }

  // Runs one flush to its end on the calling thread. run() returns when no work is left, so the
  // future is ready by then, and get() hands over the result or rethrows an exception from the
  // coroutine.
  Result<void> flush() {
    asio::io_context io;
    auto s = services();  // the flush keeps a reference to it until it ends
    auto f = asio::co_spawn(io, usage_outbox::flush_usage_outbox(*outbox, s), asio::use_future);
    io.run();
    return f.get();
  }

  std::vector<std::string> reported_reservations() const {
    std::vector<std::string> r;
    for (auto& s : sent) r.push_back(s.reservation);
    return r;
  }

  std::optional<std::string> token = "token-1";
  Result<json::Value> user = json::Value{{"id", "user-1"}, {"email", "a@example.com"}};
  std::deque<ReportReply> replies;
  std::function<void(std::size_t)> after_report;
  std::vector<DueReport> sent;
  std::vector<std::string> tokens_sent;
  std::vector<std::string> user_requests;
  std::shared_ptr<CapturedLog> log_;
};

TEST_F(UsageFlush, AnAcknowledgedTotalIsReportedOnceAndAHigherTotalAgain) {
  reserved_with_total("res-1", 500);
  ASSERT_TRUE(flush());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].reservation, "res-1");
  EXPECT_EQ(sent[0].model, "gpt-realtime-2.1-mini");
  EXPECT_EQ(sent[0].total, 500);
  EXPECT_EQ(tokens_sent, std::vector<std::string>{"token-1"});
  EXPECT_EQ(user_requests, std::vector<std::string>{"token-1"});
  auto r = row("res-1");
  EXPECT_EQ(r->acknowledged, 500);
  EXPECT_EQ(r->attempts, 0);
  EXPECT_EQ(r->next_attempt, 0);
  EXPECT_EQ(log_->messages(usage_outbox::kLogTarget), std::vector<std::string>{"[usage-outbox] report_acknowledged"});

  ASSERT_TRUE(flush());
  EXPECT_EQ(sent.size(), 1u) << "an acknowledged total is not sent again";

  // 700 is above the acknowledged 500, so the row is due again. The report carries the whole total
  // of 700, not the difference of 200.
  ASSERT_TRUE(record_usage_total(*outbox, kOrigin, "res-1", 700));
  ASSERT_TRUE(flush());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].total, 700);
  EXPECT_EQ(row("res-1")->acknowledged, 700);
}

// A reply that acknowledges nothing delays its own row by 30 seconds and also ends the flush:
// res-2 is due and would be acknowledged, yet is not sent. The log shows no status, although the
// reply had 200.
TEST_F(UsageFlush, ANotAcknowledgedReplyBacksOffAndEndsTheFlush) {
  reserved_with_total("res-1", 10);
  clock->advance(std::chrono::seconds(1));
  reserved_with_total("res-2", 20);
  replies = {status(200, R"({"ok": false})")};
  ASSERT_TRUE(flush());
  EXPECT_EQ(reported_reservations(), std::vector<std::string>{"res-1"});
  auto r = row("res-1");
  EXPECT_EQ(r->attempts, 1);
  EXPECT_EQ(r->next_attempt, now() + 30);
  EXPECT_EQ(r->acknowledged, 0);
  EXPECT_EQ(r->blocked, 0);
  EXPECT_EQ(log_->messages(usage_outbox::kLogTarget),
            std::vector<std::string>{"[usage-outbox] report_pending status=None blocked=false retry_seconds=30"});
}

TEST_F(UsageFlush, ARefusedReportIsBlockedForGoodAndTheFlushGoesOn) {
  reserved_with_total("res-1", 10);
  clock->advance(std::chrono::seconds(1));
  reserved_with_total("res-2", 20);
  replies = {status(404)};
  ASSERT_TRUE(flush());
  EXPECT_EQ(reported_reservations(), (std::vector<std::string>{"res-1", "res-2"}));
  EXPECT_EQ(row("res-1")->blocked, 1);
  EXPECT_EQ(row("res-1")->attempts, 1);
  EXPECT_EQ(row("res-2")->acknowledged, 20);
  EXPECT_EQ(log_->messages(usage_outbox::kLogTarget), (std::vector<std::string>{
                               "[usage-outbox] report_pending status=Some(404) blocked=true retry_seconds=30",
                               "[usage-outbox] report_acknowledged"}));

  // Never sent again, not even with a higher total, and never purged.
  ASSERT_TRUE(record_usage_total(*outbox, kOrigin, "res-1", 99));
  // Sixty days is past both the 30-second retry and the 30-day purge limit, so only the block can
  // explain that the row is neither sent nor removed.
  clock->advance(std::chrono::hours(24 * 60));
  ASSERT_TRUE(flush());
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(row("res-1"));
  // Nor does it keep the worker flushing.
  EXPECT_FALSE(*usage_outbox::has_pending_usage(*outbox));
}

TEST_F(UsageFlush, WhichStatusesEndTheFlush) {
  struct Case {
    ReportReply first;
    std::size_t reports;
    std::int64_t delay;
  };
  // Two rows are due and only the first gets the scripted reply, so a count of 1 means the flush
  // ended there. Status 409 lets it go on to res-2 but, unlike 404, does not block the row. The
  // retry time can only lengthen the 30-second delay: 120 gives 120, 5 still gives 30, and a date
  // is ignored.
  const Case cases[] = {
      {status(401), 1, 30},
      {status(429), 1, 30},
      {status(500), 1, 30},
      {status(503, std::nullopt, "120"), 1, 120},
      {status(503, std::nullopt, "5"), 1, 30},
      {status(503, std::nullopt, "Sun, 06 Nov 1994 08:49:37 GMT"), 1, 30},
      {status(409), 2, 30},
      {status(200, "not json"), 1, 30},
      {ReportReply::no_answer(), 1, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.status ? std::to_string(*c.first.status) + " " + c.first.retry_after.value_or("")
                                : std::string("no answer"));
    exec("DELETE FROM listen_usage_outbox");
    sent.clear();
    reserved_with_total("res-1", 10);
    clock->advance(std::chrono::seconds(1));
    reserved_with_total("res-2", 20);
    replies = {c.first};
    ASSERT_TRUE(flush());
    EXPECT_EQ(sent.size(), c.reports);
    auto r = row("res-1");
    EXPECT_EQ(r->next_attempt, now() + c.delay);
    EXPECT_EQ(r->blocked, 0);
    EXPECT_EQ(r->acknowledged, 0);
  }
}

// The delay doubles with each failure, from 30 up to 480 seconds, and then stays there; a sixth
// doubling step would have given 960, or sixteen minutes.
TEST_F(UsageFlush, TheSixthFailureWaitsEightMinutesNotSixteen) {
  reserved_with_total("res-1", 10);
  const std::int64_t expected[] = {30, 60, 120, 240, 480, 480};
  for (std::int64_t delay : expected) {
    replies = {ReportReply::no_answer()};
    ASSERT_TRUE(flush());
    EXPECT_EQ(row("res-1")->next_attempt, now() + delay);
    // Not due before its time.
    clock->advance(std::chrono::seconds(delay - 1));
    std::size_t before = sent.size();
    ASSERT_TRUE(flush());
    EXPECT_EQ(sent.size(), before);
    // Now the clock equals next_attempt exactly, and the flush of the next round must send the
    // row: a row is due at its time, not one second later.
    clock->advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(row("res-1")->attempts, 6);
  EXPECT_EQ(sent.size(), 6u);
  // An acknowledgement resets the count.
  ASSERT_TRUE(flush());
  EXPECT_EQ(row("res-1")->attempts, 0);
  EXPECT_EQ(row("res-1")->next_attempt, 0);
}

TEST_F(UsageFlush, ElevenDueRowsAreSentTenAtATimeInTheirOrder) {
  // Created in the order r0 … r10; r10 gets the earliest next attempt, r0 and r1 share one and are
  // ordered by their change time.
  for (int i = 0; i <= 10; ++i) {
    reserved_with_total("r" + std::to_string(i), 100 + i);
    clock->advance(std::chrono::seconds(1));
  }
  exec("UPDATE listen_usage_outbox SET next_attempt=5 WHERE reservation='r10'");
  exec("UPDATE listen_usage_outbox SET next_attempt=7 WHERE reservation IN ('r0','r1')");
  exec("UPDATE listen_usage_outbox SET next_attempt=6 WHERE reservation='r2'");
  // Rows go by next attempt, then by change time. r3 to r9 still have 0 and come first with seven
  // reports, followed by r10 at 5, r2 at 6 and r0 at 7. That makes ten, the limit for one flush,
  // so r1, also at 7 but changed a second after r0, is left for the next.
  ASSERT_TRUE(flush());
  EXPECT_EQ(reported_reservations(),
            (std::vector<std::string>{"r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r2", "r0"}));
  ASSERT_TRUE(flush());
  ASSERT_EQ(sent.size(), 11u);
  EXPECT_EQ(sent.back().reservation, "r1");
}

TEST_F(UsageFlush, ATokenRemovedOrChangedMidFlushStopsBeforeTheNextReport) {
  for (const auto& next : {std::optional<std::string>{}, std::optional<std::string>{"token-2"}}) {
    exec("DELETE FROM listen_usage_outbox");
    sent.clear();
    token = "token-1";
    for (int i = 0; i < 3; ++i) reserved_with_total("r" + std::to_string(i), 10);
    after_report = [&](std::size_t n) {
      if (n == 1) token = next;
    };
    ASSERT_TRUE(flush());
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(count_rows(), 3);
  }
}

TEST_F(UsageFlush, WithoutATokenNothingIsAskedSentOrPurged) {
  reserved_with_total("old", 10);
  // Fully acknowledged and soon 31 days old, this row would be purged by a flush with a token, so
  // its survival shows that the purge is skipped as well.
  exec("UPDATE listen_usage_outbox SET acknowledged=10");
  clock->advance(std::chrono::hours(24 * 31));
  reserved_with_total("res-1", 10);
  token.reset();
  ASSERT_TRUE(flush());
  EXPECT_TRUE(user_requests.empty());
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(count_rows(), 2);
}

TEST_F(UsageFlush, AcknowledgedRowsArePurgedAfterThirtyDays) {
  reserved_with_total("old", 10);
  exec("UPDATE listen_usage_outbox SET acknowledged=10");
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "never-used"));
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "at-the-limit"));
  reserved_with_total("pending", 10);
  exec("UPDATE listen_usage_outbox SET blocked=1 WHERE reservation='pending'");
  clock->advance(std::chrono::seconds(2'592'001));
  // 2,592,000 seconds are 30 days. A row of exactly that age stays, while the others are one
  // second older; of those, the blocked one stays because its total was not acknowledged.
  exec("UPDATE listen_usage_outbox SET updated_at=" + std::to_string(now() - 2'592'000) +
       " WHERE reservation='at-the-limit'");
  ASSERT_TRUE(flush());
  EXPECT_FALSE(row("old"));
  EXPECT_FALSE(row("never-used"));
  EXPECT_TRUE(row("at-the-limit"));
  EXPECT_TRUE(row("pending"));
}

TEST_F(UsageFlush, RowsOfAnotherOriginOrOwnerWait) {
  reserved_with_total("theirs", 10, "user-2");
  reserved_with_total("elsewhere", 10, "user-1", "http://other");
  ASSERT_TRUE(flush());
  EXPECT_TRUE(sent.empty());
  user = json::Value{{"id", "user-2"}};
  ASSERT_TRUE(flush());
  EXPECT_EQ(reported_reservations(), std::vector<std::string>{"theirs"});
}

TEST_F(UsageFlush, WithoutAUsableOwnerTheFlushFailsAndTheRowsStay) {
  reserved_with_total("res-1", 10);
  struct Case {
    Result<json::Value> user;
    const char* error;
  };
  // An error from the user service is passed on unchanged. Otherwise the reply must be an object
  // whose "id" is a string, so the number 7 is refused just like a missing id.
  const Case cases[] = {
      {fail("Token validation failed: 401 Unauthorized"), "Token validation failed: 401 Unauthorized"},
      {json::Value{{"id", 7}}, "Missing authenticated usage owner"},
      {json::Value{{"name", "x"}}, "Missing authenticated usage owner"},
      {json::Value(nullptr), "Missing authenticated usage owner"},
      {json::Value::array({"user-1"}), "Missing authenticated usage owner"},
  };
  for (const auto& c : cases) {
    user = c.user;
    auto r = flush();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(row("res-1")->attempts, 0);
}

}  // namespace
}  // namespace vrix::test

namespace vrix::test {
namespace {

// The worker's loop on a threaded runtime, with fakes that count what the loop asked for.
class UsageWorkerLoop : public UsageOutboxFixture {
 protected:
  UsageWorkerLoop() : guard_(asio::make_work_guard(io_)) {
    log_ = std::make_shared<CapturedLog>();
    log::set_sink(log_);
    log::set_console(log::Console::none);
  }
  // Stops the context instead of waiting for the worker, which may be in an hour-long wait. The
  // threads must be joined before the members they use are destroyed.
  ~UsageWorkerLoop() override {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    log::set_sink(nullptr);
    log::set_console(log::Console::stdout_stream);
  }

  void run_worker(usage_outbox::WorkerTiming timing) {
    usage_outbox::FlushServices s;
    s.token = [] { return std::optional<std::string>("token-1"); };
    s.session_user = [this](std::string) -> asio::awaitable<Result<json::Value>> {
      std::lock_guard l(mutex_);
      ++user_requests_;
      if (!user_ok_) co_return fail("Token validation failed: 401 Unauthorized");
      co_return json::Value{{"id", "user-1"}};
    };
    s.base_url = [] { return std::string(kOrigin); };
    s.report = [this](DueReport row, std::string) -> asio::awaitable<ReportReply> {
      std::lock_guard l(mutex_);
      reported_.push_back(row.reservation);
      co_return ok();
    };
    std::weak_ptr<usage_outbox::UsageOutbox> weak = outbox;
    // Two threads run the context, so the strand keeps the steps of the worker's coroutine from
    // overlapping.
    asio::co_spawn(asio::make_strand(io_), usage_outbox::usage_outbox_worker([weak] { return weak.lock(); }, s, timing),
                   asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  // Tries up to 2000 times with 5 ms between, so about ten seconds before giving up. The condition
  // runs with mutex_ held and must not lock it again; the sleep is outside the lock so that the
  // fakes can make progress.
  template <class F>
  bool eventually(F done) {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard l(mutex_);
        if (done()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  bool user_ok_ = true;
  int user_requests_ = 0;
  std::vector<std::string> reported_;
  std::shared_ptr<CapturedLog> log_;
};

TEST_F(UsageWorkerLoop, ARecordedTotalWakesTheWorkerAndAFreshReservationDoesNot) {
  // With both times at an hour, far beyond the ten seconds of eventually(), only a wake can cause
  // the reports expected here.
  run_worker({std::chrono::hours(1), std::chrono::hours(1)});
  ASSERT_TRUE(eventually([&] { return outbox->wake().has_waiters(); }));
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  // A raise would have ended the wait at once.
  EXPECT_TRUE(outbox->wake().has_waiters());
  EXPECT_FALSE(outbox->wake().is_raised());
  ASSERT_TRUE(record_usage_total(*outbox, kOrigin, "res-1", 10));
  ASSERT_TRUE(eventually([&] { return reported_.size() == 1; }));
  EXPECT_TRUE(eventually([&] { return row("res-1")->acknowledged == 10; }));
  // The next totals wake it again.
  ASSERT_TRUE(record_usage_total(*outbox, kOrigin, "res-1", 20));
  EXPECT_TRUE(eventually([&] { return reported_.size() == 2; }));
}

TEST_F(UsageWorkerLoop, RowsOfAnEarlierRunAreFlushedAfterThePollPeriod) {
  reserved_with_total("res-1", 10);
  // Recording the total raised the wake. Taking it back leaves the 20 ms poll as the only thing
  // that can start the flush.
  ASSERT_TRUE(take_wake());  // as if recorded by the previous run of the program
  run_worker({std::chrono::milliseconds(20), std::chrono::hours(1)});
  EXPECT_TRUE(eventually([&] { return reported_ == std::vector<std::string>{"res-1"}; }));
}

TEST_F(UsageWorkerLoop, AFailedFlushIsLoggedThenRetriedAfterThePause) {
  user_ok_ = false;
  reserved_with_total("res-1", 10);
  run_worker({std::chrono::milliseconds(10), std::chrono::milliseconds(10)});
  // The second request proves that the first failure has been dealt with, so its log line must
  // exist. More lines may follow while the test runs, hence the check of the first one only.
  ASSERT_TRUE(eventually([&] { return user_requests_ >= 2; }));
  auto lines = log_->messages(usage_outbox::kLogTarget);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[usage-outbox] flush_deferred: Token validation failed: 401 Unauthorized");
  {
    // The worker's threads read this flag. The block releases the lock before eventually() takes
    // the same mutex, which would otherwise deadlock.
    std::lock_guard l(mutex_);
    user_ok_ = true;
  }
  EXPECT_TRUE(eventually([&] { return reported_.size() == 1; }));
}

TEST_F(UsageWorkerLoop, APoisonedOutboxIsNeverFlushed) {
  reserved_with_total("res-1", 10);
  // The exception leaves the block while the lock is held, and that is what poisons the outbox.
  try {
    auto lock = outbox->lock();
    throw std::runtime_error("failed while holding the outbox");
  } catch (const std::runtime_error&) {
  }
  run_worker({std::chrono::hours(1), std::chrono::hours(1)});
  // One whole round of the loop: woken, it looks at the outbox and comes back to its wait.
  ASSERT_TRUE(eventually([&] { return outbox->wake().has_waiters(); }));
  outbox->wake().raise();
  ASSERT_TRUE(eventually([&] { return outbox->wake().has_waiters(); }));
  std::lock_guard l(mutex_);
  EXPECT_EQ(user_requests_, 0);
  EXPECT_TRUE(log_->messages(usage_outbox::kLogTarget).empty());
}

}  // namespace
}  // namespace vrix::test
