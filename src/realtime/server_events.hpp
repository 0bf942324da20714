#pragma once
// The events of the realtime speech service applied to the listen session, one at a time in arrival
// order: the live transcript, the bound answer's stream and end, token usage, service errors and the
// timing figures of the debug panel.
//
// Threads: runs on the reader task. Each handler takes `RealtimeState` for one short section (two for
// a completed transcription), re-checks there that its connection is still the session's, emits most
// events under the lock and waits for nothing while holding it. The service-unavailable report, the
// failed-transcription error, the speech-to-text metrics and the usage record come after the lock is
// released. No window operation is called from here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "page_events.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix::shell {
class Application;
class EventBus;
}  // namespace vrix::shell

namespace vrix::realtime {

inline constexpr PageEvent<std::string> kAnswerErrorEvent{"realtime:answer-error"};
inline constexpr PageEvent<> kServiceUnavailableEvent{"realtime:service-unavailable"};
inline constexpr PageEvent<std::string> kResponseDeltaEvent{"realtime:response-delta"};
inline constexpr PageEvent<> kResponseDoneEvent{"realtime:response-done"};
inline constexpr PageEvent<> kAnswerInterruptedEvent{"realtime:answer-interrupted"};
inline constexpr PageEvent<DebugMetrics> kDebugMetricsEvent{"realtime:debug-metrics"};

// The label of the answer events when no question is remembered for the answer in flight.
inline constexpr std::string_view kDefaultQuestionLabel = "Realtime question";

// The most raw answer text (UTF-16 code units) one realtime answer may reach; a fragment that would
// pass it ends the answer as the stalled-answer watchdog does.
inline constexpr std::size_t kMaxRealtimeAnswerUnits = 48'000;

// Records the session's token total for a reservation in the usage outbox.
using UsageRecorder = std::function<Result<void>(std::string_view reservation, std::uint64_t total)>;

// What one dispatch works with: the reader's own context, minus the application handle, so that the
// handlers run the same under a test's recording sink.
struct ServerEventContext {
  RealtimeState& state;
  shell::EventBus& events;
  // The reader's own writer sender; its identity tells whether the connection is current.
  const WsSender& own;
  // The instructions the session started with (re-sent on session.created).
  std::string_view instructions;
  UsageRecorder record_usage;
};

// Applies one text frame of the service. Frames of a stale connection are dropped unparsed; frames
// that are not a JSON object with a string "type", and types not handled, are ignored silently.
void apply_server_event(ServerEventContext& ctx, std::string_view text);

// True for the AI provider's billing and quota errors, in /error/code or else /error/type.
bool classify_service_error(const json::Value& event);

// Logs, tells the windows and closes the connection (the session then stops through the transport).
void report_service_unavailable(shell::EventBus& events, const WsSender& writer);

// The reason when it is one the service documents, else nothing.
std::optional<std::string> parse_response_done_reason(const json::Value* reason);

// Sends "realtime:debug-metrics" {sttMs, firstTokenMs, totalAnswerMs, updatedAt}.
void emit_debug_metrics(shell::EventBus& events, const DebugMetrics& metrics);

// `record_usage_total` with the application's outbox and the service origin.
Result<void> record_response_usage(shell::Application& app, std::string_view reservation, std::uint64_t total);

}  // namespace vrix::realtime
