#pragma once
// The question-detection exchange of one end-of-turn cycle: the finished speech turn is posted to the
// service, which answers with a server-sent event stream (answer fragments, then one final object
// with the validated answer, its question and cue candidates) or, from an older deployment, with the
// final object as a plain JSON body. Fragments are shown in the Listen window as they arrive; the
// cycle's request is created at the first one. Every failure is reduced to one short reason text,
// which only ever reaches the log (the window gets a sentence from the end-of-turn finish).
//
// Threads: `run_question_detection` runs inside the end-of-turn task; it takes `RealtimeState`'s
// lock only for one short section per non-empty fragment, never across the network. The stream
// reader and the response parser are pure.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/asio.hpp"
#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/line_splitter.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix::shell {
class EventBus;
}

namespace vrix::realtime {

inline constexpr std::string_view kEndOfTurnLogTarget = "app_lib::realtime::end_of_turn";
inline constexpr std::string_view kQuestionDetectionPath = "/api/ai/openai/question-detection";
inline constexpr std::string_view kQuestionDetectionModel = "gpt-4o-mini";
inline constexpr std::string_view kQuestionDetectionSystemPrompt = "Answer the completed speech turn.";
// The contract version of the final object this client reads.
inline constexpr std::int64_t kSelectionVersion = 6;
// The question of a streamed request until the final object names the real one (U+2026).
inline constexpr std::string_view kStreamingQuestion = "\xE2\x80\xA6";

inline constexpr std::size_t kMaxPromptUnits = 20'000;
inline constexpr std::size_t kMaxStreamBuffer = 200'000;
inline constexpr std::size_t kMaxStreamedAnswerUnits = 24'000;

// The failure reasons of an exchange, as they appear in the log.
namespace detection_reason {
inline constexpr std::string_view kTurnTooLarge = "turn_too_large";
inline constexpr std::string_view kTransport = "transport";
inline constexpr std::string_view kHttpRejected = "http_rejected";
inline constexpr std::string_view kInvalidBody = "invalid_body";
inline constexpr std::string_view kUnsupportedContract = "unsupported_contract";
inline constexpr std::string_view kStreamLimit = "stream_limit";
inline constexpr std::string_view kInvalidStream = "invalid_stream";
inline constexpr std::string_view kIncompleteStream = "incomplete_stream";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kState = "state";
inline constexpr std::string_view kRequestLimit = "request_limit";
inline constexpr std::string_view kInactiveRequest = "inactive_request";
inline constexpr std::string_view kStreamFailed = "stream_failed";
}  // namespace detection_reason

// The periods and limits of end-of-turn detection. The defaults are the program's; a test registers
// its own record in the state registry to shorten them. The silence is measured on the session
// record's clock.
struct EndOfTurnLimits {
  // The ticker's pace.
  std::chrono::milliseconds period{200};
  // Silence after the last speech before a turn counts as finished.
  std::chrono::milliseconds silence{700};
  // The whole question-detection exchange, from connecting to the last byte of the body.
  std::chrono::milliseconds exchange{45'000};
  // The clock the ticker's pace and the stale watch's period are measured on.
  std::shared_ptr<const Clock> ticks = Clock::system();
};

// What one answer cycle carries between its lock sections; never shared.
struct TurnCycle {
  // The base URL of the service that detects the question.
  std::string service_url;
  std::string turn_text;
  std::string session_token;
  std::uint64_t turn_sequence = 0;
  Clock::SteadyTime started_at{};
  // Filled at the first non-empty fragment.
  std::optional<std::string> request_id;
  // {context, transcript}, the prompt of the request.
  json::Value prompt;
};

struct DetectedAnswer {
  std::optional<std::string> question;
  std::string answer;  // as received, markup included
  std::vector<std::string> cues;
  bool operator==(const DetectedAnswer&) const = default;
};

struct DetectionOutcome {
  enum class Kind { no_answer, answer, failed };
  Kind kind = Kind::no_answer;
  DetectedAnswer answer;  // with `answer`
  std::string reason;     // with `failed`

  static DetectionOutcome nothing() { return {}; }
  static DetectionOutcome answered(DetectedAnswer a) { return {Kind::answer, std::move(a), {}}; }
  static DetectionOutcome failure(std::string_view why) { return {Kind::failed, {}, std::string(why)}; }
  bool operator==(const DetectionOutcome&) const = default;
};

// The final object (a "completed" event's `response`, or a plain JSON reply): `selectionVersion`
// the integer 6, `content` the JSON text of one strict `Answer`. Fails with "unsupported_contract" or
// "invalid_body".
DetectionOutcome parse_question_detection_answer(const json::Value& response);

// The service's reason of an "error" event mapped to the client's reason ("stream_failed" for any
// other, a missing or a non-string one).
std::string_view map_service_error_reason(const json::Value* reason);

// Reads an event stream piece by piece. Only lines that are valid UTF-8 and, trimmed, begin with
// "data: " count; the rest of such a line is one JSON event ("answer_delta", "completed", "error").
// Each non-empty fragment goes to `on_fragment`, which may end the exchange with a reason.
class DetectionStreamReader {
 public:
  using FragmentHandler = std::function<std::optional<std::string>(std::string_view delta)>;
  explicit DetectionStreamReader(FragmentHandler on_fragment)
      : on_fragment_(std::move(on_fragment)), lines_(kMaxStreamBuffer) {}

  // One piece of the body: the outcome once the exchange has ended, else nothing. After an outcome
  // nothing more is read.
  std::optional<DetectionOutcome> feed(std::string_view piece);
  // The body ended without an outcome.
  DetectionOutcome end_of_body() const;

  // Every fragment so far, appended in arrival order.
  const std::string& accumulated() const { return accumulated_; }

 private:
  std::optional<DetectionOutcome> line(const LineSplitter::Line& line);
  FragmentHandler on_fragment_;
  LineSplitter lines_;
  std::string accumulated_;
  std::size_t accumulated_units_ = 0;
};

// What the exchange works with besides its cycle.
struct DetectionContext {
  RealtimeState& state;
  shell::EventBus& events;
  // The end-of-turn task's own writer sender; its identity tells whether the session is current.
  const WsSender& own;
  EndOfTurnLimits limits;
  // Raised by the task when the cycle went stale, to abandon the exchange at once.
  std::shared_ptr<http::CancelSignal> cancel;
  // Carries the exchange.
  std::shared_ptr<http::Engine> http;
};

// The request of a cycle: headers in their fixed order, the body {model, systemPrompt, userPrompt}.
http::Request question_detection_request(const TurnCycle& cycle);

// The whole exchange of one cycle, to its outcome. Writes the cycle's request id at the first
// non-empty fragment.
asio::awaitable<DetectionOutcome> run_question_detection(TurnCycle& cycle, DetectionContext ctx);

}  // namespace vrix::realtime
