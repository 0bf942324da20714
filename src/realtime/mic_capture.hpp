#pragma once
// Microphone capture: the default input device, read by a task on the application's runtime, turned
// into 24 kHz mono 16-bit chunks for the owner of the record it was started on — level events and
// audio appends for a listen session, only the check's values for an audio check.
//
// The audio layer's own real-time thread runs the data callback, which only cuts and queues chunks;
// everything else (opening and releasing the device, which block, on the blocking pool; the record,
// the events and the sends, on the runtime) is the capture task's.
#include <chrono>
#include <memory>
#include <string_view>

#include "audio/audio_input.hpp"
#include "base/async/asio.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "page_events.hpp"
#include "realtime/mic_chunker.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix::shell {
class Application;
class EventBus;
}  // namespace vrix::shell

namespace vrix::realtime {

inline constexpr PageEvent<> kMicNoSignalEvent{"realtime:mic-no-signal"};
inline constexpr PageEvent<> kMicCaptureFailedEvent{"realtime:mic-capture-failed"};
// Every log line of the microphone capture starts with the name of the audio input layer.
inline constexpr std::string_view kMicLogPrefix = "audio-input: ";

struct MicCaptureTimings {
  // How long the capture waits for a chunk before it looks at the record again, on the capture's clock.
  std::chrono::milliseconds receive_wait{500};
  // No chunk for longer than this after the stream started: the no-signal warning.
  std::chrono::milliseconds no_signal_after{5000};
};

// What a capture needs besides its record. The event bus reference keeps the application alive until
// the capture has ended.
struct MicCaptureEnv {
  std::shared_ptr<platform::audio::AudioInput> input;
  std::shared_ptr<shell::EventBus> events;
  std::shared_ptr<const Clock> clock = Clock::system();
  MicCaptureTimings timings;
  // Where the capture task runs, and where it opens, starts and releases the device. Both must
  // outlive the capture: the application's runtime stops only after the exit path has waited for
  // every capture.
  asio::any_io_executor executor;
  asio::thread_pool* blocking_pool = nullptr;
};

// The application's audio input, events, clock and runtime, with the default periods.
MicCaptureEnv mic_capture_env(shell::Application& app);

// One running microphone capture, owned through the record it was started on. Releasing the last
// handle stops the capture at once and waits until it has let the device, the record, the event bus
// and the audio input go, so that at exit nothing it uses dies under it. A capture that drops the
// last reference to its own record (nobody else holds it any more) ends without waiting for itself.
class MicCapture {
 public:
  struct Control;
  explicit MicCapture(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  ~MicCapture();
  MicCapture(const MicCapture&) = delete;
  MicCapture& operator=(const MicCapture&) = delete;

  // Asks the capture to end; it lets the device go and ends without reporting anything. Any thread.
  void stop();
  // Completes once the capture has ended and let everything go (at once when it has). Never blocks.
  asio::awaitable<void> ended() const;

 private:
  std::shared_ptr<Control> control_;
};

// Starts the capture task on `record`, whose owner has set `active` (and, for a listen session,
// `writer`), and leaves its handle in the record; a capture started on the record before is stopped,
// and the new one opens the device only once that one has let it go. Returns once the task is
// started; a device that cannot be opened is reported later by the task. The errors, in French, are
// the texts the pages show.
Result<void> start_mic_capture(shell::Application& app, std::shared_ptr<RealtimeState> record);
Result<void> start_mic_capture(MicCaptureEnv env, std::shared_ptr<RealtimeState> record);

// Stops `capture` and completes once it has ended; never blocks a worker. Nothing to do for none.
asio::awaitable<void> stop_mic_capture(std::shared_ptr<MicCapture> capture);
// The same for the capture started on `record`, taken out of it first.
asio::awaitable<void> stop_mic_capture(RealtimeState& record);

// Takes the record's capture out, stops it and waits until it has ended. Blocks for as long as the
// capture needs to let the device go: for threads outside the runtime (the exit path, tests) only,
// and never under the record's lock.
void join_mic_capture(RealtimeState& record);

// Joins the captures of the listen session and of the registered audio check. The exit path calls
// it, so that no capture runs on while the program's objects are destroyed.
void join_mic_captures(shell::Application& app);

}  // namespace vrix::realtime
