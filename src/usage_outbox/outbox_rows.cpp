/*
 * Keeps usage totals in an SQLite table until the service has taken them. A row is pending while
 * its total exceeds its acknowledged amount: record_usage_total raises the first,
 * mark_acknowledged the second. The worker takes a batch with purge_and_take_due, reports each row
 * and then calls mark_acknowledged or mark_failed. The lock is not held between these calls, so a
 * total may grow during a report, and the statements are written to allow for that.
 */
#include "usage_outbox/outbox_rows.hpp"

#include <algorithm>
#include <limits>

#include "shell/application.hpp"

namespace vrix::usage_outbox {

namespace {

// FULL makes SQLite sync to disk at the critical moments, so a committed total survives a power
// loss. The primary key leaves the owner out, which lets reserve_usage detect a reservation held
// by someone else. Running this again keeps an existing table as it is.
constexpr std::string_view kPrepareUsageOutbox =
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS listen_usage_outbox ( origin TEXT NOT NULL, owner TEXT NOT NULL, reservation TEXT NOT "
    "NULL, model TEXT NOT NULL, total INTEGER NOT NULL DEFAULT 0, acknowledged INTEGER NOT NULL DEFAULT 0, attempts "
    "INTEGER NOT NULL DEFAULT 0, next_attempt INTEGER NOT NULL DEFAULT 0, blocked INTEGER NOT NULL DEFAULT 0, updated_at "
    "INTEGER NOT NULL, PRIMARY KEY(origin, reservation) );";

// "Now" of this database: whole Unix seconds, 0 for a clock that reads before 1970.
std::int64_t now_seconds(const UsageOutbox& outbox) { return std::max<std::int64_t>(0, outbox.clock()->unix_seconds()); }

// Prepares `sql` and binds the texts and integers in order as ?1, ?2, …
template <class... A>
Result<sqlite::Statement> statement(sqlite::Connection& db, std::string_view sql, const A&... args) {
  auto st = VRIX_TRY(db.prepare(sql));
  int index = 0;
  Result<void> bound;
  // The comma fold below runs left to right, so the argument order gives the parameter numbers.
  // After a failed bind the remaining ones are skipped and the first error is returned.
  auto bind = [&](const auto& v) {
    ++index;
    if (!bound) return;
    if constexpr (std::is_integral_v<std::decay_t<decltype(v)>>) bound = st.bind(index, static_cast<std::int64_t>(v));
    else bound = st.bind(index, std::string_view(v));
  };
  (bind(args), ...);
  VRIX_TRY(std::move(bound));
  return st;
}

}  // namespace

Result<void> prepare_usage_outbox_db(sqlite::Connection& db) { return db.exec(kPrepareUsageOutbox); }

std::shared_ptr<UsageOutbox> usage_outbox_state(shell::Application& app) { return app.state().get<UsageOutbox>(); }

Result<void> reserve_usage(UsageOutbox& outbox, std::string_view origin, std::string_view owner,
                           std::string_view reservation) {
  auto lock = VRIX_TRY(outbox.lock());
  sqlite::Connection& db = *lock;
  // OR IGNORE leaves an existing row wholly untouched, its total included, but also succeeds when
  // that row has another owner. The insert alone therefore proves nothing, and the select below
  // compares the stored identity under the same lock.
  auto insert = VRIX_TRY(statement(
      db, "INSERT OR IGNORE INTO listen_usage_outbox (origin,owner,reservation,model,updated_at) VALUES (?1,?2,?3,?4,?5)",
      origin, owner, reservation, kUsageModel, now_seconds(outbox)));
  VRIX_TRY(insert.run());

  auto check = VRIX_TRY(statement(db, "SELECT owner=?2 AND model=?4 FROM listen_usage_outbox WHERE origin=?1 AND reservation=?3",
                                  origin, owner, reservation, kUsageModel));
  const bool row = VRIX_TRY(check.step());
  if (!row) return fail("Query returned no rows");
  if (check.column_int(0) == 0) return fail(kUsageIdentityMismatch);
  return {};
}

Result<void> record_usage_total(UsageOutbox& outbox, std::string_view origin, std::string_view reservation,
                                std::uint64_t total) {
  // SQLite integers are signed 64-bit, so 2^63 would turn negative in the cast below and MAX would
  // silently ignore it.
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail(kUsageTotalOverflow);
  std::int64_t changed = 0;
  {
    auto lock = VRIX_TRY(outbox.lock());
    sqlite::Connection& db = *lock;
    // With 500 stored, a late 300 keeps 500 but still refreshes `updated_at` and counts as a
    // changed row, so it is no error. `next_attempt` and `blocked` stay as they are: a higher
    // total does not cut a retry delay short or unblock a row.
    auto update = VRIX_TRY(statement(db, "UPDATE listen_usage_outbox SET total=MAX(total,?3), updated_at=?4 WHERE origin=?1 AND reservation=?2",
                                     origin, reservation, static_cast<std::int64_t>(total), now_seconds(outbox)));
    VRIX_TRY(update.run());
    // Read before the lock goes, because the count belongs to the connection's latest change and
    // another caller could replace it.
    changed = db.changes();
  }
  // Raised after the lock is released, so that the worker never wakes only to wait for it.
  if (changed != 1) return fail(kUsageNotRegistered);
  outbox.wake().raise();
  return {};
}

Result<bool> has_pending_usage(UsageOutbox& outbox) {
  auto lock = VRIX_TRY(outbox.lock());
  auto v = VRIX_TRY(lock->query_int("SELECT EXISTS(SELECT 1 FROM listen_usage_outbox WHERE total>acknowledged AND blocked=0)"));
  return v.value_or(0) != 0;
}

Result<std::vector<DueReport>> purge_and_take_due(UsageOutbox& outbox, std::string_view origin,
                                                  std::string_view owner) {
  auto lock = VRIX_TRY(outbox.lock());
  sqlite::Connection& db = *lock;
  // Read once so that the purge and the due check use the same moment.
  const std::int64_t now = now_seconds(outbox);

  // Covers all origins and owners. A reservation that never got a total matches too, since 0 <= 0,
  // and recording a total for it after the purge fails with kUsageNotRegistered.
  auto purge = VRIX_TRY(statement(db, "DELETE FROM listen_usage_outbox WHERE total<=acknowledged AND updated_at<?1",
                                  now - kAcknowledgedRetentionSeconds));
  VRIX_TRY(purge.run());

  // A new row has `next_attempt` 0 and is due at once. Reading does not claim a row: until its
  // result is marked, another call returns it again.
  auto select = VRIX_TRY(statement(db,
                                   "SELECT origin,owner,reservation,model,total,attempts FROM listen_usage_outbox WHERE origin=?1 "
                                   "AND owner=?2 AND total>acknowledged AND blocked=0 AND next_attempt<=?3 ORDER BY "
                                   "next_attempt,updated_at LIMIT 10",
                                   origin, owner, now));
  std::vector<DueReport> rows;
  for (;;) {
    const bool more = VRIX_TRY(select.step());
    if (!more) break;
    DueReport row;
    for (int col = 0; col < 4; ++col) {
      // SQLite does not enforce declared column types, so the type is checked before the text is
      // dereferenced. One bad row fails the whole batch, including the rows already read.
      if (select.column_type(col) != sqlite::Type::text) return fail("Invalid column type at index " + std::to_string(col));
    }
    row.origin = *select.column_text(0);
    row.owner = *select.column_text(1);
    row.reservation = *select.column_text(2);
    row.model = *select.column_text(3);
    if (select.column_type(4) != sqlite::Type::integer || select.column_type(5) != sqlite::Type::integer)
      return fail("Invalid column type of total or attempts");
    std::int64_t total = select.column_int(4);
    std::int64_t attempts = select.column_int(5);
    if (total < 0) return fail("Integer " + std::to_string(total) + " out of range at index 4");
    // Checked before narrowing: 2^32 would wrap to 0 and restart the backoff from its shortest
    // delay.
    if (attempts < 0 || attempts > std::numeric_limits<std::uint32_t>::max())
      return fail("Integer " + std::to_string(attempts) + " out of range at index 5");
    row.total = total;
    row.attempts = static_cast<std::uint32_t>(attempts);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Stores the total that was reported, not the current one. If 500 was sent and the total rose to
// 800 meanwhile, the row stays pending with 800 > 500 and, with `next_attempt` 0, is due at once.
// MAX keeps a late, lower acknowledgement from moving it back.
Result<void> mark_acknowledged(UsageOutbox& outbox, const DueReport& row) {
  auto lock = VRIX_TRY(outbox.lock());
  auto update = VRIX_TRY(statement(*lock,
                                   "UPDATE listen_usage_outbox SET acknowledged=MAX(acknowledged,?4),attempts=0,next_attempt=0 "
                                   "WHERE origin=?1 AND owner=?2 AND reservation=?3",
                                   row.origin, row.owner, row.reservation, row.total));
  return update.run();
}

// The count is raised from the stored value, not from `row.attempts`. A blocked row is passed over
// by the due select, and by the purge as well while its total is unacknowledged, so the unpaid
// amount stays on record.
Result<void> mark_failed(UsageOutbox& outbox, const DueReport& row, const ReportOutcome& outcome) {
  auto lock = VRIX_TRY(outbox.lock());
  auto update = VRIX_TRY(statement(*lock,
                                   "UPDATE listen_usage_outbox SET attempts=attempts+1,next_attempt=?4,blocked=?5 WHERE origin=?1 "
                                   "AND owner=?2 AND reservation=?3",
                                   row.origin, row.owner, row.reservation, now_seconds(outbox) + outcome.delay_seconds,
                                   std::int64_t{outcome.blocked ? 1 : 0}));
  return update.run();
}

}  // namespace vrix::usage_outbox
