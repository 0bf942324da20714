/*
 * Decides from an HTTP reply whether a usage report is acknowledged, retried later or blocked, and
 * whether the flush goes on to the next row. classify_report combines the helpers and keeps no
 * state: the caller passes in the attempts so far and stores the result. A readable Retry-After
 * takes precedence over the backoff, and both are held between the same two bounds.
 */
#include "usage_outbox/report_outcome.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "base/json.hpp"

namespace vrix::usage_outbox {

namespace {

bool is_success(int status) { return status >= 200 && status <= 299; }

// Only a JSON object whose "ok" is the boolean true acknowledges; "ok": 1, "true" or a missing
// member never do, so a proxy's error page answered with 200 cannot swallow a total.
bool body_acknowledges(const std::optional<std::string>& body) {
  if (!body) return false;
  auto parsed = json::parse(*body);
  if (!parsed || !parsed->value.is_object()) return false;
  auto it = parsed->value.find("ok");
  return it != parsed->value.end() && it->is_boolean() && it->get<bool>();
}

// These statuses concern the credentials, the request rate or the server, so further rows would
// likely meet the same answer.
bool ends_flush(int status) { return status == 401 || status == 429 || (status >= 500 && status <= 599); }

}  // namespace

// Doubles from the minimum: 0 attempts give 1 times, 3 give 8 times, 4 or more give 16 times, then
// the maximum applies. Capping the exponent also keeps the shift defined for large counts.
std::int64_t backoff_seconds(std::uint32_t attempts) {
  std::int64_t seconds = kMinRetrySeconds << std::min<std::uint32_t>(attempts, 4);
  return std::clamp(seconds, kMinRetrySeconds, kMaxRetrySeconds);
}

std::int64_t clamp_retry_seconds(std::uint64_t seconds) {
  // Compared as unsigned first, since a value above 2^63 − 1 would turn negative in the cast and
  // yield the shortest delay.
  if (seconds > static_cast<std::uint64_t>(kMaxRetrySeconds)) return kMaxRetrySeconds;
  return std::max(static_cast<std::int64_t>(seconds), kMinRetrySeconds);
}

// Reads the seconds form only; a date gives nullopt, and so do "-5", "+" and a number too large
// for 64 bits. The plus sign is removed by hand because from_chars does not accept one.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return seconds;
}

// Other client errors, such as 408 or 409, are not listed and are therefore retried.
bool is_refused_for_good(int status) {
  switch (status) {
    case 400: case 403: case 404: case 405: case 410: case 413: case 422: return true;
    default: return false;
  }
}

ReportOutcome classify_report(const ReportReply& reply, std::uint32_t attempts) {
  ReportOutcome out;
  if (!reply.status) {
    out.delay_seconds = backoff_seconds(attempts);
    return out;
  }
  int status = *reply.status;
  if (is_success(status)) {
    if (body_acknowledges(reply.body)) {
      out.acknowledged = true;
      out.continue_flush = true;
    } else {
      // A 2xx reply without the acknowledgement is retried like a missing reply, and its status is
      // not recorded in the outcome.
      out.delay_seconds = backoff_seconds(attempts);
    }
    return out;
  }
  out.status = status;
  out.blocked = is_refused_for_good(status);
  std::optional<std::uint64_t> retry = reply.retry_after ? parse_retry_after(*reply.retry_after) : std::nullopt;
  out.delay_seconds = retry ? clamp_retry_seconds(*retry) : backoff_seconds(attempts);
  out.continue_flush = !ends_flush(status);
  return out;
}

std::string pending_log_line(const ReportOutcome& outcome) {
  std::string status = outcome.status ? fmt::format("Some({})", *outcome.status) : std::string("None");
  return fmt::format("[usage-outbox] report_pending status={} blocked={} retry_seconds={}", status, outcome.blocked,
                     outcome.delay_seconds);
}

std::string flush_deferred_log_line(std::string_view error) {
  return fmt::format("[usage-outbox] flush_deferred: {}", error);
}

}  // namespace vrix::usage_outbox
