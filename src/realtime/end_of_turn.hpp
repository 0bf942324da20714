#pragma once
// End-of-turn detection: every 200 ms the session's ticker looks whether the other party's speech
// turn is finished (every piece transcribed, 700 ms of silence), takes its text out of the turn
// tracker and runs one answer cycle for it through the question-detection exchange, turning the
// outcome into a `ListenRequest` and the answer events of the Listen window.
//
// One cycle at a time: the ticker runs its step inline, and `end_of_turn_running` keeps the
// promotion scheduler idle meanwhile. A cycle goes stale when the session stops, its connection
// ends, a new session starts or the user pauses (`turn_sequence_counter`); a stale cycle's exchange
// is abandoned within one tick and its outcome dropped without touching the record.
//
// Threads: the ticker and its step run on the runtime; `RealtimeState`'s lock is taken for the start
// check, for each answer fragment and for the finish, never across the network. `take_completed_turn`,
// `create_turn_request` and `finish_turn_cycle` run with the lock held by the caller.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "realtime/question_detection.hpp"
#include "realtime/realtime_state.hpp"
#include "base/http.hpp"

namespace vrix::shell {
class Application;
class EventBus;
}  // namespace vrix::shell

namespace vrix::realtime {

inline constexpr std::string_view kTurnTooLongText = "Speech turn is too long to process intact";
inline constexpr std::string_view kTurnNotAnsweredText = "Could not answer the completed speech turn";
inline constexpr std::string_view kRequestLimitText = "Listen request limit reached";
inline constexpr double kEndOfTurnPriority = 1.0;

struct TakenTurn {
  enum class Kind { none, text, too_large };
  Kind kind = Kind::none;
  std::string text;
  bool operator==(const TakenTurn&) const = default;
};

// The finished turn's text, taken out of the tracker; nothing while the turn goes on (speech active,
// a piece not transcribed yet, less than `silence` since speech stopped); "too large" for an
// overflowed turn once speech has stopped for `silence`, or a joined text over 16,000 UTF-16 units.
// A turn of blank pieces is consumed and gives nothing.
TakenTurn take_completed_turn(TurnTracker& turn, Clock::SteadyTime now,
                              std::chrono::milliseconds silence = EndOfTurnLimits{}.silence);

// Appends a new end-of-turn request ("available", priority 1.0, the turn as its transcript
// snapshot) and gives its id; nothing when the table already holds 200 requests.
std::optional<std::string> create_turn_request(RequestTable& table, std::string_view question, std::string_view turn_text);

// Applies a cycle's outcome to the current session's record and tells the window (lock held).
void finish_turn_cycle(RealtimeRecord& r, shell::EventBus& events, const Clock& clock, const TurnCycle& cycle,
                       const DetectionOutcome& outcome);

struct EndOfTurnContext {
  std::shared_ptr<RealtimeState> state;
  shell::EventBus& events;
  // The task's own clone of the session's writer sender.
  WsSender own;
  EndOfTurnLimits limits;
  // The base URL of the service each cycle asks, and the engine that carries its requests.
  std::string service_url;
  std::shared_ptr<http::Engine> http;
};

// One tick: when a turn is complete, the whole answer cycle; returns when it has ended.
boost::asio::awaitable<void> end_of_turn_step(const EndOfTurnContext& ctx);

// Runs a step every period (a step longer than the period is followed by the next at once) while
// `own` is the session's writer.
boost::asio::awaitable<void> end_of_turn_ticker(EndOfTurnContext ctx);

// Starts the ticker for the session on the application's runtime.
void spawn_end_of_turn_ticker(shell::Application& app, std::shared_ptr<RealtimeState> state, WsSender own);

// The limits registered in the state registry, or the defaults.
EndOfTurnLimits end_of_turn_limits(shell::Application& app);

}  // namespace vrix::realtime
