/*
 * Checks what reserving usage and recording totals do to the stored row, to the worker's wake and
 * to the pending query. Each test reserves a row first, because recording a total needs one, and
 * then compares the raw columns through row(). Time comes from the manual clock, so updated_at can
 * be compared exactly. Refused calls are checked for side effects as well as for their error text.
 */
#include <gtest/gtest.h>

#include <limits>

#include "usage_outbox_fixture.hpp"

namespace vrix::test {
namespace {

using UsageRows = UsageOutboxFixture;

TEST_F(UsageRows, AReservationStartsAtZeroAndDoesNotWakeTheWorker) {
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  auto r = row("res-1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->owner, "user-1");
  // The test passes no model, so this value is filled in by the reservation itself.
  EXPECT_EQ(r->model, "gpt-realtime-2.1-mini");
  EXPECT_EQ(r->total, 0);
  EXPECT_EQ(r->acknowledged, 0);
  EXPECT_EQ(r->updated_at, now());
  EXPECT_FALSE(outbox->wake().is_raised());
  // Total and acknowledged are both 0, so there is nothing to report yet.
  EXPECT_FALSE(*usage_outbox::has_pending_usage(*outbox));
}

TEST_F(UsageRows, TheSameReservationTwiceKeepsOneRowAndAnotherOwnerIsRefused) {
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  ASSERT_TRUE(record_usage_total(*outbox, kOrigin, "res-1", 40));
  clock->advance(std::chrono::seconds(5));
  // Repeating a reservation for the same owner succeeds and must not reset the total: the 40
  // recorded before is still there.
  EXPECT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  EXPECT_EQ(count_rows(), 1);
  EXPECT_EQ(row("res-1")->total, 40);

  // The stored owner wins; a second owner gets an error and the row stays as it was.
  auto other = reserve_usage(*outbox, kOrigin, "user-2", "res-1");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Usage reservation identity mismatch");
  EXPECT_EQ(row("res-1")->owner, "user-1");
  EXPECT_EQ(count_rows(), 1);

  // The key is origin and reservation: the same id under another origin is another row.
  EXPECT_TRUE(reserve_usage(*outbox, "http://other", "user-2", "res-1"));
  EXPECT_EQ(count_rows(), 2);
}

TEST_F(UsageRows, RecordingRaisesTheTotalAndWakesTheWorker) {
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  ASSERT_TRUE(record_usage_total(*outbox, kOrigin, "res-1", 700));
  EXPECT_TRUE(outbox->wake().is_raised());
  // 700 recorded against 0 acknowledged makes the row pending.
  EXPECT_TRUE(*usage_outbox::has_pending_usage(*outbox));
}

TEST_F(UsageRows, ALowerTotalKeepsTheStoredOneButStillCountsAndWakes) {
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  ASSERT_TRUE(record_usage_total(*outbox, kOrigin, "res-1", 700));
  clock->advance(std::chrono::seconds(90));
  // Uses up the wake of the first recording, so the one seen at the end can only come from the
  // lower total.
  ASSERT_TRUE(take_wake());

  ASSERT_TRUE(record_usage_total(*outbox, kOrigin, "res-1", 300));
  auto r = row("res-1");
  EXPECT_EQ(r->total, 700);
  // The clock moved 90 seconds between the calls, so this shows that the second one wrote the row
  // although the total stayed at 700.
  EXPECT_EQ(r->updated_at, now());
  EXPECT_TRUE(outbox->wake().is_raised());
}

TEST_F(UsageRows, TotalsUpToTheLargestSignedValueAreKeptAndAboveItRefused) {
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The column is a signed 64-bit integer, so 9223372036854775807 is the last total that fits. One
  // more still fits the unsigned parameter, so the refusal comes from the range check and not from
  // a wrapped argument.
  auto over = record_usage_total(*outbox, kOrigin, "res-1", kMax + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Usage total overflow");
  EXPECT_FALSE(outbox->wake().is_raised());
  EXPECT_EQ(row("res-1")->total, 0);

  ASSERT_TRUE(record_usage_total(*outbox, kOrigin, "res-1", kMax));
  EXPECT_EQ(row("res-1")->total, std::numeric_limits<std::int64_t>::max());
}

TEST_F(UsageRows, AnUnknownReservationIsNotRegisteredAndWakesNothing) {
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  struct Case {
    const char* origin;
    const char* reservation;
  };
  // The first case misses on the reservation and the second on the origin; both halves of the key
  // have to match.
  for (const Case& c : {Case{kOrigin, "res-2"}, Case{"http://other", "res-1"}}) {
    auto r = record_usage_total(*outbox, c.origin, c.reservation, 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Usage reservation not registered locally");
  }
  EXPECT_FALSE(outbox->wake().is_raised());
  EXPECT_EQ(row("res-1")->total, 0);
}

TEST_F(UsageRows, AClockBefore1970RecordsTimeZero) {
  // Fifty seconds before the epoch would be stored as -50; it is raised to 0 instead.
  clock->set_wall(Clock::WallTime(std::chrono::seconds(-50)));
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  EXPECT_EQ(row("res-1")->updated_at, 0);
}

TEST_F(UsageRows, APoisonedLockFailsEveryOperation) {
  ASSERT_TRUE(reserve_usage(*outbox, kOrigin, "user-1", "res-1"));
  try {
    // The lock has to be held when the exception leaves this block: its release during unwinding
    // is what poisons the outbox for all later calls.
    auto lock = outbox->lock();
    throw std::runtime_error("failed while holding the outbox");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(reserve_usage(*outbox, kOrigin, "user-1", "res-2").error(), "poisoned lock: another task failed inside");
  // This reservation exists, so the error can only come from the lock and not from a missing row.
  EXPECT_EQ(record_usage_total(*outbox, kOrigin, "res-1", 5).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(usage_outbox::has_pending_usage(*outbox).error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(outbox->wake().is_raised());
}

}  // namespace
}  // namespace vrix::test
