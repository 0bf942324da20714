/*
 * Runs the report loop and the flush it calls. The loop waits on the outbox's wake event, goes
 * back to waiting when no row is pending, and pauses only after a flush that returned an error. A
 * flush fixes token, owner and origin at its start, takes the due rows for that origin and owner,
 * and handles them in turn: send, classify, store the result, then go on or stop as the outcome
 * says.
 */
#include "usage_outbox/worker.hpp"

#include "base/async/clock_wait.hpp"
#include "base/log.hpp"

namespace vrix::usage_outbox {

asio::awaitable<Result<void>> flush_usage_outbox(UsageOutbox& outbox, const FlushServices& services) {
  auto token = services.token();
  if (!token) co_return Result<void>{};

  VRIX_CO_TRY(const auto user, co_await services.session_user(*token));
  auto id = user.is_object() ? user.find("id") : user.end();
  // The order of these tests matters: `id` is dereferenced only once it is known to point at a
  // member of an object.
  if (!user.is_object() || id == user.end() || !id->is_string()) co_return fail(kMissingOwner);
  const std::string owner = id->get<std::string>();
  const std::string origin = services.base_url();

  VRIX_CO_TRY(auto rows, purge_and_take_due(outbox, origin, owner));

  for (auto& row : rows) {
    // A sign-out or another user since the flush began: the remaining rows wait for a later flush.
    auto current = services.token();
    if (!current || *current != *token) co_return Result<void>{};

    auto reply = co_await services.report(row, *token);
    auto outcome = classify_report(reply, row.attempts);
    if (outcome.acknowledged) {
      VRIX_CO_TRY_VOID(mark_acknowledged(outbox, row));
      log::info(kLogTarget, "{}", kAcknowledgedLine);
    } else {
      VRIX_CO_TRY_VOID(mark_failed(outbox, row, outcome));
      log::warn(kLogTarget, "{}", pending_log_line(outcome));
    }
    if (!outcome.continue_flush) co_return Result<void>{};
  }
  co_return Result<void>{};
}

asio::awaitable<void> usage_outbox_worker(std::function<std::shared_ptr<UsageOutbox>()> outbox_of, FlushServices services,
                                          WorkerTiming timing) {
  for (;;) {
    auto outbox = outbox_of();
    if (!outbox) co_return;
    (void)co_await outbox->wake().take_for(timing.poll);

    // Cheap look before asking the service anything; it ignores origin, owner and next_attempt.
    auto pending = has_pending_usage(*outbox);
    if (!pending || !*pending) continue;

    auto flushed = co_await flush_usage_outbox(*outbox, services);
    if (!flushed) {
      log::warn(kLogTarget, "{}", flush_deferred_log_line(flushed.error().text));
      // With the default timing, 30 s pass here and up to 30 s more in take_for, so the next flush
      // can start about 60 s after a failed one.
      co_await async::sleep_for(*timing.clock, timing.pause_after_failure);
    }
  }
}

}  // namespace vrix::usage_outbox
