#pragma once
// The listen session's shared record, and the realtime writer channel that the captures and the
// session's tasks put their messages on.
//
// One `RealtimeState` is registered at start-up for the listen session; every audio check creates a
// fresh one of its own. All fields are read and written under the record's mutex, which is poisoned
// when a holder fails inside; a capture then treats the record as gone.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/async/channel.hpp"
#include "base/clock.hpp"
#include "record_fields.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "realtime/listen_requests.hpp"
#include "realtime/memory.hpp"
#include "realtime/transcript.hpp"
#include "realtime/turn_tracker.hpp"

namespace vrix::realtime {

// Every log line of the listen session and of the capture code goes to this target.
inline constexpr std::string_view kRealtimeLogTarget = "app_lib::realtime";

// One message for the realtime WebSocket: a text frame, a ping with its payload, or the request to
// close the socket (no close code, no reason).
struct WsMessage {
  enum class Kind { text, ping, close };
  Kind kind = Kind::text;
  std::string text;

  static WsMessage text_frame(std::string body) { return WsMessage{Kind::text, std::move(body)}; }
  static WsMessage ping(std::string payload) { return WsMessage{Kind::ping, std::move(payload)}; }
  static WsMessage close() { return WsMessage{Kind::close, {}}; }
  bool is_close() const { return kind == Kind::close; }
  bool operator==(const WsMessage&) const = default;
};

// The sending end of the writer channel. Copies share one channel. A put never waits; it fails only
// once the receiving end (the writer task) is gone.
class WsSender {
 public:
  explicit WsSender(async::Sender<WsMessage> tx) : tx_(std::move(tx)) {}

  // False when the channel is closed; the message is then dropped.
  bool send(WsMessage message) const { return tx_.try_send(std::move(message)) == async::SendStatus::sent; }

  // The same from a capture task on the session's runtime, holding no lock: a writer waiting for
  // its next message writes this one within the call, on this thread, instead of a runtime worker
  // being woken for every audio chunk. Elsewhere it is `send`. The order of messages is the same.
  bool hand_over(WsMessage message) const {
    return tx_.try_send_here(std::move(message)) == async::SendStatus::sent;
  }

  // True when both senders are ends of the same channel.
  bool same_channel(const WsSender& other) const { return tx_.id() == other.tx_.id(); }

 private:
  async::Sender<WsMessage> tx_;
};

// The receiving end, held by the writer task. Closing or destroying it closes the channel for every
// sender and drops what was queued.
class WsReceiver {
 public:
  explicit WsReceiver(async::Receiver<WsMessage> rx) : rx_(std::move(rx)) {}

  // The oldest message, or nothing when none is waiting.
  std::optional<WsMessage> try_recv() { return rx_.try_recv(); }

  // The next message; nothing once every sender is gone and the queue is drained, or once this end
  // was closed.
  asio::awaitable<std::optional<WsMessage>> recv() { return rx_.recv(); }

  // True once every sender is gone (or this end was closed); messages already put may still wait.
  bool senders_gone() const { return rx_.is_closed(); }

  // Refuses every later put and drops the waiting messages; a `recv` under way ends. Any thread.
  void close() { rx_.close(); }

 private:
  async::Receiver<WsMessage> rx_;
};

// A new unbounded writer channel.
inline std::pair<WsSender, WsReceiver> ws_channel() {
  auto [tx, rx] = async::make_channel<WsMessage>();
  return {WsSender(std::move(tx)), WsReceiver(std::move(rx))};
}

// The five values of an audio check, kept in the check's own record.
struct AudioCheckStatus {
  bool active = false;
  bool received = false;
  bool detected = false;
  double level = 0.0;
  bool failed = false;
  bool operator==(const AudioCheckStatus&) const = default;
};

// The capture executable of the system-audio path, defined beside that path.
struct AudioChild;
// A running microphone capture, defined beside the capture; releasing the last handle stops the
// capture and waits for its end.
class MicCapture;

// Timing figures for the debug panel, in milliseconds; each duration is absent until measured.
struct DebugMetrics {
  std::optional<std::uint64_t> stt_ms;
  std::optional<std::uint64_t> first_token_ms;
  std::optional<std::uint64_t> total_answer_ms;
  std::uint64_t updated_at = 0;  // wall-clock epoch milliseconds of the last change
  bool operator==(const DebugMetrics&) const = default;

  static constexpr std::string_view page_name = "DebugMetrics";
  static constexpr auto fields = std::tuple{
      field("sttMs", &DebugMetrics::stt_ms), field("firstTokenMs", &DebugMetrics::first_token_ms),
      field("totalAnswerMs", &DebugMetrics::total_answer_ms), field("updatedAt", &DebugMetrics::updated_at)};
};

// The one record of the listen session (and, in a fresh instance of its own, of an audio check).
// A default-constructed record is the initial state.
struct RealtimeRecord {
  // --- Session flags and connection.
  // Audio capture is wanted: a listen session runs, or an audio check runs. Clearing it is how a
  // capture is told to stop.
  bool active = false;
  // The session's audio capture failed or died.
  bool audio_capture_failed = false;
  // The user paused the session; the capture drops its chunks meanwhile.
  bool paused = false;
  // An end-of-turn answer cycle is running.
  bool end_of_turn_running = false;
  // A realtime answer is streaming to the window.
  bool answer_streaming = false;
  // A realtime answer was requested and has not ended yet.
  bool response_requested = false;
  // The sending end of the current session's writer channel; its presence means a connection
  // exists, and its channel identifies the session (see `is_current_session`).
  std::optional<WsSender> writer;
  std::optional<std::string> session_token;
  std::optional<std::string> usage_reservation;
  // Realtime tokens used by the session (sum of every response's total).
  std::uint64_t session_tokens_used = 0;
  std::shared_ptr<AudioChild> audio_child;

  // --- Session configuration, set by every start.
  std::string instructions;
  // The applied listen context as JSON text, or "null" for a session without one.
  std::string context_json;
  std::optional<std::string> context_documents;
  std::uint32_t answer_budget = 0;
  std::vector<std::string> transcription_languages;
  // Raised by every pause and never reset by a start: an end-of-turn cycle drops its result when it
  // changed meanwhile.
  std::uint64_t turn_sequence_counter = 0;

  // --- Sub-records.
  DebugMetrics debug_metrics;
  TranscriptState transcript;
  TurnTracker turn;
  MeetingMemory memory;
  RequestTable requests;
  QuestionTimelines timeline;
  // The question of the answer in flight (the question label of the answer events).
  std::optional<std::string> promotion_question;
  // What "realtime:answer-chunk" has carried so far of the realtime answer.
  std::string streamed_answer;
  // The "realtime:request-updated" record of the streaming answer, kept between its fragments. Only
  // savings, as is the next one: each checks what it kept against what it writes, so neither is
  // ever reset.
  StreamedRequestRecord streamed_request_record;
  // The JSON form of streamed_answer for "realtime:answer-chunk", kept the same way.
  GrowingJsonString streamed_answer_json;
  // Present only in an audio check's record; its presence selects check mode.
  std::optional<AudioCheckStatus> audio_check;

  // --- Monotonic instants.
  // When an answer request was sent, and at every realtime answer fragment.
  std::optional<Clock::SteadyTime> last_answer_activity_at;
  std::optional<Clock::SteadyTime> response_requested_at;
  // The last audio chunk accepted and queued.
  std::optional<Clock::SteadyTime> last_audio_at;
  std::optional<Clock::SteadyTime> last_transcript_at;

  // --- Capture bookkeeping.
  // The capture loop has ended (the device is let go).
  bool capture_ended = false;
  // The microphone capture started on this record, until someone stops it and waits for its end.
  // Never released under the record's lock: the capture takes that lock before it can end.
  std::shared_ptr<MicCapture> mic_capture;
  // Raised by every capture start. A capture acts on the record only while its own generation is
  // current, so a capture that is still winding down after a stop never feeds, fails or ends the
  // capture of the next session on the same record.
  std::uint64_t capture_generation = 0;

  // --- A start under way (from its first look at the record to its last step), and a stop that
  // asked for it to be given up: a stop never waits for a start, so the start honours it where it
  // would fill the record. Both survive a stop's reset.
  bool start_pending = false;
  bool stop_requested = false;
  // A context change landed while the start was under way; the start re-applies the stored context
  // once its own configuration is queued, so the change is not lost under the start's older copy.
  bool reapply_context = false;

  // What a session start resets in the one lock section that fills the record for the new session:
  // the transcript (except its recent lines), the turn, the end-of-turn flag, the memory, the request
  // table and the question timeline, the last-transcript instant and the debug metrics. The start
  // itself sets the flags, the writer and the configuration.
  void reset_for_start();

  // Back to the initial state at a stop, keeping the settled request table (the window still reads
  // it until the next start), the capture generation, which keeps counting up, the marks of a
  // start under way and the microphone capture (waited for by its taker, outside the lock).
  void reset_for_stop();
};

// True when the record's writer is present and is the very channel of `own` (identity, not content):
// the task holding `own` belongs to the running session.
bool is_current_session(const RealtimeRecord& record, const WsSender& own);

// The shared, mutex-guarded record. Held by shared reference (`std::shared_ptr<RealtimeState>`).
// Every instant written into the record comes from its clock.
class RealtimeState : public Guarded<RealtimeRecord> {
 public:
  explicit RealtimeState(std::shared_ptr<const Clock> clock = Clock::system()) : clock_(std::move(clock)) {}
  const Clock& clock() const { return *clock_; }
  // For waits that must move with the clock (a ManualClock in tests).
  const std::shared_ptr<const Clock>& shared_clock() const { return clock_; }

 private:
  std::shared_ptr<const Clock> clock_;
};

// Copies for the commands, taken under the lock; a poisoned record gives kPoisonedLock.
Result<std::vector<ListenRequest>> copy_listen_requests(RealtimeState& state);
Result<std::vector<std::string>> copy_recent_transcript_lines(RealtimeState& state);

}  // namespace vrix::realtime
