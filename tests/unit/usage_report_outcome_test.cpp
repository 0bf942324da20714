/*
 * Fixes how the answer to a usage report turns into a decision: acknowledged or not, blocked or
 * not, how long to wait, and whether to go on afterwards. The first tests cover the parts on their
 * own, namely the backoff, the reading of a Retry-After value and its clamping. The decision table
 * then runs whole replies through classify_report and compares both the outcome and the log line
 * made from it. No database, clock or network is involved, so each case depends only on its
 * inputs.
 */
#include "usage_outbox/report_outcome.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vrix::usage_outbox {
namespace {

// The count is of failures before the current one, so 0 gives 30 seconds. Each earlier failure
// doubles that up to four doublings: 30 × 16 = 480 for the fifth failure, and the same for later
// ones.
TEST(UsageBackoff, DoublesFromThirtySecondsAndStopsAtTheFifthFailure) {
  struct Case {
    std::uint32_t attempts;
    std::int64_t seconds;
  };
  // The largest count would overflow a doubling or shift that is not capped first, so it has to
  // land on 480 like the others.
  const Case cases[] = {{0, 30}, {1, 60}, {2, 120}, {3, 240}, {4, 480}, {5, 480}, {31, 480},
                        {std::numeric_limits<std::uint32_t>::max(), 480}};
  for (const auto& c : cases) EXPECT_EQ(backoff_seconds(c.attempts), c.seconds) << "attempts " << c.attempts;
}

// One leading plus sign and leading zeros are accepted; spaces, a minus sign, fractions and
// trailing letters are not. An HTTP date is unusable too, which leaves the caller with its own
// backoff.
TEST(UsageRetryAfter, OnlyUnsignedDecimalSecondsAreUsable) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> seconds;
  };
  // 18446744073709551615 is the largest unsigned 64-bit value. The number after it has to give
  // nullopt and not wrap round to 0, which would pass for a valid delay.
  const Case cases[] = {
      {"120", 120},
      {"+120", 120},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {" 120", std::nullopt},
      {"120 ", std::nullopt},
      {"12a", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.value), c.seconds) << "'" << c.value << "'";
}

TEST(UsageRetryAfter, DelaysAreClampedToHalfAMinuteAndOneHour) {
  EXPECT_EQ(clamp_retry_seconds(0), 30);
  EXPECT_EQ(clamp_retry_seconds(5), 30);
  EXPECT_EQ(clamp_retry_seconds(30), 30);
  EXPECT_EQ(clamp_retry_seconds(120), 120);
  EXPECT_EQ(clamp_retry_seconds(3'600), 3'600);
  EXPECT_EQ(clamp_retry_seconds(7'200), 3'600);
  // The clamp has to work on the unsigned value: turned into a signed number first, this one would
  // become -1 and come out as 30 instead of 3,600.
  EXPECT_EQ(clamp_retry_seconds(std::numeric_limits<std::uint64_t>::max()), 3'600);
}

// Leaving out the body stands for one that could not be read, which is a different input from an
// empty string. The body comes before the Retry-After value here, while ReportReply takes them the
// other way round.
ReportReply reply(int status, std::optional<std::string> body = std::nullopt,
                  std::optional<std::string> retry_after = std::nullopt) {
  return ReportReply{status, std::move(retry_after), std::move(body)};
}

// One row of the decision table: the reply, the row's failures so far, what follows and the log line
// of a failed report (empty for an acknowledgement, which logs kAcknowledgedLine).
struct OutcomeCase {
  const char* name;
  ReportReply reply;
  // Failures already counted for the row before this reply, as backoff_seconds expects them.
  std::uint32_t attempts;
  ReportOutcome expected;
  // Holds only the end of the line; the comparison adds the common prefix.
  const char* line;
};

ReportOutcome ack() { return ReportOutcome{true, std::nullopt, false, 0, true}; }
// The defaults describe a report without a usable answer: no status, not blocked, and no going on.
// Cases for a real status override what differs.
ReportOutcome later(std::int64_t delay, std::optional<int> status = std::nullopt, bool blocked = false,
                    bool go_on = false) {
  return ReportOutcome{false, status, blocked, delay, go_on};
}

// A 2xx reply acknowledges only when its body is a JSON object whose ok member is the boolean
// true. Any other 2xx counts as no answer, so its status is dropped and its Retry-After ignored.
// The statuses 400, 403, 404, 405, 410, 413 and 422 block the row but let the work go on. 401, 429
// and 500 to 599 end it without blocking, and the remaining ones tested, such as 302, 409 and 600,
// go on without blocking.
TEST(UsageReportOutcome, FollowsTheDecisionTable) {
  // Outside 2xx, a usable Retry-After replaces the backoff and is then clamped: with 503, "120"
  // stays 120, "5" becomes 30 and "7200" becomes 3,600. A date cannot be used, so after three
  // failures the wait is the backoff of 30 × 8 = 240 seconds.
  const OutcomeCase cases[] = {
      {"no answer", ReportReply::no_answer(), 0, later(30), "status=None blocked=false retry_seconds=30"},
      {"no answer after five failures", ReportReply::no_answer(), 5, later(480),
       "status=None blocked=false retry_seconds=480"},
      {"ok true", reply(200, R"({"ok": true})"), 3, ack(), ""},
      {"ok true with more members", reply(200, R"({"received":7,"ok":true})"), 0, ack(), ""},
      {"ok true on 204", reply(204, R"({"ok":true})"), 0, ack(), ""},
      {"ok true on 299", reply(299, R"({"ok":true})"), 0, ack(), ""},
      {"ok false", reply(200, R"({"ok": false})"), 0, later(30), "status=None blocked=false retry_seconds=30"},
      {"ok false second time", reply(200, R"({"ok": false})"), 1, later(60),
       "status=None blocked=false retry_seconds=60"},
      {"ok as text", reply(200, R"({"ok": "true"})"), 0, later(30), "status=None blocked=false retry_seconds=30"},
      {"ok as number", reply(200, R"({"ok": 1})"), 0, later(30), "status=None blocked=false retry_seconds=30"},
      {"no ok member", reply(200, "{}"), 2, later(120), "status=None blocked=false retry_seconds=120"},
      {"array body", reply(200, "[true]"), 0, later(30), "status=None blocked=false retry_seconds=30"},
      {"bare true", reply(200, "true"), 0, later(30), "status=None blocked=false retry_seconds=30"},
      {"not json", reply(200, "<html>ok</html>"), 0, later(30), "status=None blocked=false retry_seconds=30"},
      {"empty body", reply(200, ""), 0, later(30), "status=None blocked=false retry_seconds=30"},
      {"unreadable body", reply(200), 0, later(30), "status=None blocked=false retry_seconds=30"},
      {"2xx ignores retry-after", reply(200, "{}", "3000"), 0, later(30),
       "status=None blocked=false retry_seconds=30"},
      {"400", reply(400), 0, later(30, 400, true, true), "status=Some(400) blocked=true retry_seconds=30"},
      {"403", reply(403), 1, later(60, 403, true, true), "status=Some(403) blocked=true retry_seconds=60"},
      {"404", reply(404), 0, later(30, 404, true, true), "status=Some(404) blocked=true retry_seconds=30"},
      {"405", reply(405), 0, later(30, 405, true, true), "status=Some(405) blocked=true retry_seconds=30"},
      {"410", reply(410), 0, later(30, 410, true, true), "status=Some(410) blocked=true retry_seconds=30"},
      {"413", reply(413), 0, later(30, 413, true, true), "status=Some(413) blocked=true retry_seconds=30"},
      {"422", reply(422), 0, later(30, 422, true, true), "status=Some(422) blocked=true retry_seconds=30"},
      {"404 with retry-after", reply(404, std::nullopt, "7200"), 0, later(3'600, 404, true, true),
       "status=Some(404) blocked=true retry_seconds=3600"},
      {"409 goes on", reply(409), 0, later(30, 409, false, true), "status=Some(409) blocked=false retry_seconds=30"},
      {"302 goes on", reply(302), 4, later(480, 302, false, true),
       "status=Some(302) blocked=false retry_seconds=480"},
      {"401 ends", reply(401), 0, later(30, 401), "status=Some(401) blocked=false retry_seconds=30"},
      {"429 ends", reply(429, std::nullopt, "+90"), 0, later(90, 429), "status=Some(429) blocked=false retry_seconds=90"},
      {"500 ends", reply(500), 2, later(120, 500), "status=Some(500) blocked=false retry_seconds=120"},
      {"599 ends", reply(599), 0, later(30, 599), "status=Some(599) blocked=false retry_seconds=30"},
      {"600 goes on", reply(600), 0, later(30, 600, false, true), "status=Some(600) blocked=false retry_seconds=30"},
      {"503 retry-after 120", reply(503, std::nullopt, "120"), 0, later(120, 503),
       "status=Some(503) blocked=false retry_seconds=120"},
      {"503 retry-after 5", reply(503, std::nullopt, "5"), 0, later(30, 503),
       "status=Some(503) blocked=false retry_seconds=30"},
      {"503 retry-after 7200", reply(503, std::nullopt, "7200"), 0, later(3'600, 503),
       "status=Some(503) blocked=false retry_seconds=3600"},
      {"503 retry-after date", reply(503, std::nullopt, "Wed, 21 Oct 2026 07:28:00 GMT"), 3, later(240, 503),
       "status=Some(503) blocked=false retry_seconds=240"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = classify_report(c.reply, c.attempts);
    EXPECT_EQ(outcome, c.expected);
    // An acknowledgement has no pending line to compare. A wrong acknowledged flag has already
    // failed the comparison above.
    if (!outcome.acknowledged) {
      EXPECT_EQ(pending_log_line(outcome), std::string("[usage-outbox] report_pending ") + c.line);
    }
  }
}

TEST(UsageReportOutcome, LogLinesOfAcknowledgementAndDeferredFlush) {
  EXPECT_EQ(kAcknowledgedLine, "[usage-outbox] report_acknowledged");
  EXPECT_EQ(kLogTarget, "app_lib::usage_outbox");
  // The reason is appended to the prefix unchanged.
  EXPECT_EQ(flush_deferred_log_line("Missing authenticated usage owner"),
            "[usage-outbox] flush_deferred: Missing authenticated usage owner");
}

}  // namespace
}  // namespace vrix::usage_outbox
