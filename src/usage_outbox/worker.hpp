#pragma once
// The usage-outbox worker: one task for the life of the process that reports every recorded total
// the service has not acknowledged yet. It waits for a wake-up or 30 s, checks for pending rows,
// then flushes: learns the owner from the session user, purges old acknowledged rows, and reports at
// most ten due rows one at a time, re-reading the session token before each report. No lock of the
// outbox is held across the wait, the session-user request or a report.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/async/asio.hpp"
#include "usage_outbox/outbox_rows.hpp"
#include "usage_outbox/report_outcome.hpp"

namespace vrix::shell {
class Application;
}

namespace vrix::usage_outbox {

inline constexpr const char* kMissingOwner = "Missing authenticated usage owner";

// What a flush needs from the rest of the program. The worker fills it with the token cache, the
// session-user request, the service base URL and its one HTTP client.
struct FlushServices {
  // The session token currently held, if any.
  std::function<std::optional<std::string>()> token;
  // Who the token belongs to, or the request's error text.
  std::function<asio::awaitable<Result<json::Value>>(std::string token)> session_user;
  std::function<std::string()> base_url;
  // Sends the report of one row with the token and tells what came back.
  std::function<asio::awaitable<ReportReply>(DueReport row, std::string token)> report;
};

// One flush. Succeeds when it ran to its end or stopped on purpose (no token, the token changed, an
// outcome that ends the flush); fails with a text when the owner cannot be learnt or the database
// fails, leaving the rows as they were.
asio::awaitable<Result<void>> flush_usage_outbox(UsageOutbox& outbox, const FlushServices& services);

// The worker's periods: the longest wait for a wake-up, and the pause after a failed flush.
struct WorkerTiming {
  std::chrono::milliseconds poll{std::chrono::seconds(30)};
  std::chrono::milliseconds pause_after_failure{std::chrono::seconds(30)};
  // The clock on which the pause after a failure is measured.
  std::shared_ptr<const Clock> clock = Clock::system();
};

// The worker's loop. `outbox` gives the registered outbox (none: the program is ending and the loop
// stops). Must run on a strand.
asio::awaitable<void> usage_outbox_worker(std::function<std::shared_ptr<UsageOutbox>()> outbox, FlushServices services,
                                          WorkerTiming timing);

// Starts the worker as a detached task on the application's runtime, with the real services. The
// periods are WorkerTiming's unless a WorkerTiming is registered among the application's services;
// a Clock registered there becomes the outbox's clock.
void start_usage_outbox_worker(shell::Application& app);

}  // namespace vrix::usage_outbox
