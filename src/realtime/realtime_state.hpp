#pragma once
// The listen session's shared record, as far as the audio captures use it, and the realtime writer
// channel the captures put their audio on.
//
// One `RealtimeState` is registered at start-up for the listen session; every audio check creates a
// fresh one of its own. All fields are read and written under the record's mutex, which is poisoned
// when a holder fails inside; a capture then treats the record as gone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/guarded.hpp"

namespace vrix::realtime {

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

namespace detail {
struct WsQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<WsMessage> messages;
  bool receiver_gone = false;
  bool senders_gone = false;
  std::function<void()> waker;
};
// Shared by every copy of one sender; its end means no sender is left.
struct WsSenderToken {
  explicit WsSenderToken(std::shared_ptr<WsQueue> q) : queue(std::move(q)) {}
  ~WsSenderToken() {
    std::function<void()> wake;
    {
      std::lock_guard l(queue->mutex);
      queue->senders_gone = true;
      wake = queue->waker;
    }
    queue->ready.notify_all();
    if (wake) wake();
  }
  WsSenderToken(const WsSenderToken&) = delete;
  WsSenderToken& operator=(const WsSenderToken&) = delete;
  std::shared_ptr<WsQueue> queue;
};
}  // namespace detail

// The sending end of the writer channel. Copies share one channel. A put never waits; it fails only
// once the receiving end (the writer task) is gone.
class WsSender {
 public:
  explicit WsSender(std::shared_ptr<detail::WsQueue> q) : token_(std::make_shared<detail::WsSenderToken>(std::move(q))) {}

  // False when the channel is closed; the message is then dropped.
  bool send(WsMessage message) const {
    auto& q = *token_->queue;
    std::function<void()> wake;
    {
      std::lock_guard l(q.mutex);
      if (q.receiver_gone) return false;
      q.messages.push_back(std::move(message));
      wake = q.waker;
    }
    q.ready.notify_one();
    if (wake) wake();
    return true;
  }

  // True when both senders are ends of the same channel.
  bool same_channel(const WsSender& other) const { return token_->queue == other.token_->queue; }

 private:
  std::shared_ptr<detail::WsSenderToken> token_;
};

// The receiving end, held by the writer task. Destroying it closes the channel for every sender.
class WsReceiver {
 public:
  explicit WsReceiver(std::shared_ptr<detail::WsQueue> q) : queue_(std::move(q)) {}
  WsReceiver(WsReceiver&&) noexcept = default;
  WsReceiver& operator=(WsReceiver&&) noexcept = default;
  WsReceiver(const WsReceiver&) = delete;
  WsReceiver& operator=(const WsReceiver&) = delete;
  ~WsReceiver() { close(); }

  // The oldest message, or nothing when none is waiting.
  std::optional<WsMessage> try_recv() {
    std::lock_guard l(queue_->mutex);
    return pop_locked();
  }

  // Waits up to `timeout` for a message; nothing on timeout or when every sender is gone and the
  // queue is empty.
  std::optional<WsMessage> recv_for(std::chrono::nanoseconds timeout) {
    std::unique_lock l(queue_->mutex);
    queue_->ready.wait_for(l, timeout, [&] { return !queue_->messages.empty() || queue_->senders_gone; });
    return pop_locked();
  }

  // True when every sender is gone; messages already put may still be waiting.
  bool senders_gone() const {
    std::lock_guard l(queue_->mutex);
    return queue_->senders_gone;
  }

  // Called after every put and when the last sender goes, outside the channel's lock, so that an
  // asynchronous writer can be woken instead of polling.
  void set_waker(std::function<void()> waker) {
    std::lock_guard l(queue_->mutex);
    queue_->waker = std::move(waker);
  }

  // Refuses every later put and drops the waiting messages.
  void close() {
    if (!queue_) return;
    std::lock_guard l(queue_->mutex);
    queue_->receiver_gone = true;
    queue_->messages.clear();
    queue_->waker = nullptr;
  }

 private:
  std::optional<WsMessage> pop_locked() {
    if (queue_->messages.empty()) return std::nullopt;
    WsMessage m = std::move(queue_->messages.front());
    queue_->messages.pop_front();
    return m;
  }
  std::shared_ptr<detail::WsQueue> queue_;
};

// A new unbounded writer channel.
inline std::pair<WsSender, WsReceiver> ws_channel() {
  auto q = std::make_shared<detail::WsQueue>();
  return {WsSender(q), WsReceiver(q)};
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

struct RealtimeRecord {
  // The session's or the check's capture may run; clearing it is how a capture is told to stop.
  bool is_active = false;
  // While set, the capture drops its chunks.
  bool paused = false;
  std::optional<WsSender> ws_sender;
  // Monotonic instant of the last accepted audio chunk.
  std::optional<std::chrono::steady_clock::time_point> last_audio_at;
  // The session's audio capture failed or died.
  bool audio_failed = false;
  // The capture loop has ended (the device is let go).
  bool capture_ended = false;
  std::shared_ptr<AudioChild> audio_child;
  // Present only in an audio check's record; its presence selects check mode.
  std::optional<AudioCheckStatus> audio_check;
  // Raised by every capture start. A capture acts on the record only while its own generation is
  // current, so a capture that is still winding down after a stop never feeds, fails or ends the
  // capture of the next session on the same record.
  std::uint64_t capture_generation = 0;

  // --- The listen session's own fields (start, stop, transport).
  bool answer_streaming = false;
  bool response_requested = false;
  std::optional<std::string> session_token;
  std::optional<std::string> usage_reservation;
  std::uint64_t session_tokens_used = 0;
  std::string instructions;
  std::string context_json;
  std::optional<std::string> context_documents;
  std::uint32_t answer_budget = 0;
  std::vector<std::string> transcription_languages;
  // A start is under way (from its first look at the record to its last step), and a stop asked
  // for it to be given up: a stop never waits for a start, so the start honours it when it fills
  // the record.
  bool start_pending = false;
  bool stop_requested = false;

  // Back to the default value, keeping the capture generation so that it keeps counting up.
  void reset() {
    auto generation = capture_generation;
    *this = RealtimeRecord{};
    capture_generation = generation;
  }
};

// The shared, mutex-guarded record. Held by shared reference (`std::shared_ptr<RealtimeState>`).
class RealtimeState : public Guarded<RealtimeRecord> {
 public:
  using Guarded<RealtimeRecord>::Guarded;
};

}  // namespace vrix::realtime
