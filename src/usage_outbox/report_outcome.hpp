#pragma once
// What the usage-outbox worker does with the service's reply to one usage report: whether the total
// counts as acknowledged, whether the row is refused for good, how long it waits before the next
// attempt and whether the flush goes on. Pure functions, so every row of the decision table can be
// tested without a network.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vrix::usage_outbox {

// Every delay before a retry lies in this range, whichever way it was chosen.
inline constexpr std::int64_t kMinRetrySeconds = 30;
inline constexpr std::int64_t kMaxRetrySeconds = 3'600;

// 30 × 2^min(attempts, 4) seconds, `attempts` being the failures before this one: 30, 60, 120, 240,
// then 480 for every later failure.
std::int64_t backoff_seconds(std::uint32_t attempts);

// `seconds` clamped to [kMinRetrySeconds, kMaxRetrySeconds].
std::int64_t clamp_retry_seconds(std::uint64_t seconds);

// The seconds of a Retry-After value when it is usable: digits only, an optional leading "+",
// fitting in 64 bits. Any other form (an HTTP date, a fraction, a negative number, blanks) is none.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// The reply to one report as the transport saw it.
struct ReportReply {
  // None when no answer came (connection failure, the time limit, any transport error).
  std::optional<int> status;
  // The Retry-After header's value when present.
  std::optional<std::string> retry_after;
  // The body, read only for a status in 200–299; none when it could not be read.
  std::optional<std::string> body;

  static ReportReply no_answer() { return {}; }
};

struct ReportOutcome {
  bool acknowledged = false;
  // The status written into the log line: present only for a status outside 200–299.
  std::optional<int> status;
  bool blocked = false;
  // Seconds until the next attempt (unused on acknowledgement).
  std::int64_t delay_seconds = 0;
  // True: go on with the next row; false: the flush ends.
  bool continue_flush = false;

  bool operator==(const ReportOutcome&) const = default;
};

// The decision for `reply` to the report of a row that had failed `attempts` times before.
ReportOutcome classify_report(const ReportReply& reply, std::uint32_t attempts);

// Statuses after which the service will never take this report.
bool is_refused_for_good(int status);

// The log lines of the outcome (target kLogTarget).
inline constexpr std::string_view kLogTarget = "app_lib::usage_outbox";
inline constexpr std::string_view kAcknowledgedLine = "[usage-outbox] report_acknowledged";
// "[usage-outbox] report_pending status=Some(503) blocked=false retry_seconds=120"
std::string pending_log_line(const ReportOutcome& outcome);
// "[usage-outbox] flush_deferred: <error>"
std::string flush_deferred_log_line(std::string_view error);

}  // namespace vrix::usage_outbox
