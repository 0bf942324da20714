#pragma once
// The statements on `listen_usage_outbox`: what the callers record (a reservation, a raised total)
// and what the report worker reads and writes (the pending check, the purge and the due batch, the
// result of one report). Every function takes the outbox's lock for its own statements only.
//
// Threads: any; each call blocks on the database file while its statements run (brief: one row,
// or the batch of ten).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "usage_outbox/due_report.hpp"
#include "usage_outbox/report_outcome.hpp"
#include "usage_outbox/usage_outbox.hpp"

namespace vrix::shell {
class Application;
}

namespace vrix::usage_outbox {

// The model every reservation is for.
inline constexpr std::string_view kUsageModel = "gpt-realtime-2.1-mini";

inline constexpr const char* kUsageIdentityMismatch = "Usage reservation identity mismatch";
inline constexpr const char* kUsageTotalOverflow = "Usage total overflow";
inline constexpr const char* kUsageNotRegistered = "Usage reservation not registered locally";

// The registered outbox (the setup step registers it before anything here runs).
std::shared_ptr<UsageOutbox> usage_outbox_state(shell::Application& app);

// Records a reservation the service has just issued (total 0, so nothing is reported yet). The same
// reservation twice is fine; the same origin and reservation under another owner is refused with
// kUsageIdentityMismatch and leaves the stored row as it was.
Result<void> reserve_usage(UsageOutbox& outbox, std::string_view origin, std::string_view owner,
                           std::string_view reservation);

// Raises the recorded total of a reservation (a lower total keeps the stored one) and wakes the
// worker. Fails with kUsageTotalOverflow above 2^63 − 1 and with kUsageNotRegistered when no row
// matches origin and reservation.
Result<void> record_usage_total(UsageOutbox& outbox, std::string_view origin, std::string_view reservation,
                                std::uint64_t total);

// Acknowledged rows are kept this long after their last change.
inline constexpr std::int64_t kAcknowledgedRetentionSeconds = 2'592'000;
inline constexpr std::size_t kReportsPerFlush = 10;

// True when any row, of any origin or owner, still has a total above its acknowledgement and is not
// blocked.
Result<bool> has_pending_usage(UsageOutbox& outbox);

// Under one lock: deletes acknowledged rows untouched for 30 days, then reads at most ten due rows of
// this origin and owner, earliest next attempt first, then earliest change.
Result<std::vector<DueReport>> purge_and_take_due(UsageOutbox& outbox, std::string_view origin,
                                                  std::string_view owner);

// The service took `row.total`.
Result<void> mark_acknowledged(UsageOutbox& outbox, const DueReport& row);
// The report failed: one more attempt, the next one `outcome.delay_seconds` from now, blocked when
// the service refused it for good.
Result<void> mark_failed(UsageOutbox& outbox, const DueReport& row, const ReportOutcome& outcome);

}  // namespace vrix::usage_outbox
