#pragma once
// Answers of the requests the user selected, asked of the realtime service as out-of-band responses:
// the scheduler step that decides when one may be sent, the "response.create" event itself, the
// watchdog that gives up on an answer without text for a minute, and the 250 ms task that runs the
// step for the session.
//
// Threads: the step runs with `RealtimeState`'s lock held by its caller (the task, the request
// commands and the response.done handler), so the three are strictly sequential. Sending to the
// writer channel never waits.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix::shell {
class Application;
class EventBus;
}  // namespace vrix::shell

namespace vrix::realtime {

// The scheduler's periods and limits. A test registers its own record in the state registry to
// shorten the period; the limits are measured on the record's clock.
struct PromotionLimits {
  std::chrono::milliseconds period{250};
  // A response.create not yet answered blocks the next one this long.
  std::chrono::seconds response_wait{15};
  // An answer without new text this long is cancelled.
  std::chrono::seconds stalled_answer{60};
  // The clock the scheduler's period is measured on.
  std::shared_ptr<const Clock> ticks = Clock::system();
};

inline constexpr double kPromotionPriority = 0.85;
inline constexpr std::string_view kConnectionUnavailable = "Realtime connection unavailable";

// The failure codes of `build_response_create`.
inline constexpr std::string_view kAnswerStreaming = "answer_streaming";
inline constexpr std::string_view kResponseInFlight = "response_in_flight";
inline constexpr std::string_view kSenderMissing = "sender_missing";
inline constexpr std::string_view kSenderClosed = "sender_closed";

extern const std::string_view kFollowUpNote;      // 225 characters
extern const std::string_view kSourceDataLeadIn;  // 946 characters, ends with "Source data: "

// The frame that cancels the answer in flight. Answers are out-of-band (`conversation: "none"`), and
// a cancel naming no response only reaches the default conversation's: the bound response's id is
// sent whenever it is known.
std::string response_cancel_frame(const RequestTable& requests);

// The translation target named by the applied context (`context_json`): its `language` member when
// that is a string other than "" and "auto", else none (no translation).
std::optional<std::string> context_language(std::string_view context_json);

// The instruction text of one answer request.
std::string answer_instructions(std::string_view session_instructions, bool follow_up, const ListenRequest& request);

// The "response.create" text for a request and generation id.
std::string response_create_text(const ListenRequest& request, std::string_view generation_id,
                                 std::string_view session_instructions, std::uint32_t answer_budget);

struct Promotion {
  std::string question;
  double priority = kPromotionPriority;
};

// Sends the selected request's answer request when nothing blocks it; a failure code otherwise.
Result<Promotion> build_response_create(RealtimeRecord& r, const Clock& clock, std::string_view question,
                                        const PromotionLimits& limits = {});

// One scheduler step (lock held by the caller).
void promote_queued_questions(RealtimeRecord& r, shell::EventBus& events, const Clock& clock,
                              const PromotionLimits& limits = {});

// Runs the step every period while `own` is the session's writer; started by the session start
// before the reader.
void spawn_promotion_scheduler(shell::Application& app, std::shared_ptr<RealtimeState> state, WsSender own);

// The limits registered in the state registry, or the defaults.
PromotionLimits promotion_limits(shell::Application& app);

}  // namespace vrix::realtime
