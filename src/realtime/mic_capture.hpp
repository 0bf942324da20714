#pragma once
// Microphone capture: the default input device, read on a dedicated "mic-capture" thread, turned into
// 24 kHz mono 16-bit chunks for the owner of the record it was started on — level events and audio
// appends for a listen session, only the check's values for an audio check.
#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include "audio/audio_input.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "realtime/mic_chunker.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix::shell {
class Application;
class EventBus;
}  // namespace vrix::shell

namespace vrix::realtime {

inline constexpr std::string_view kMicNoSignalEvent = "realtime:mic-no-signal";
inline constexpr std::string_view kMicCaptureFailedEvent = "realtime:mic-capture-failed";
// Every log line of the microphone capture starts with the name of the audio input layer.
inline constexpr std::string_view kMicLogPrefix = "audio-input: ";

struct MicCaptureTimings {
  // How long the capture thread waits for a chunk before it looks at the record again.
  std::chrono::milliseconds receive_wait{500};
  // No chunk for longer than this after the stream started: the no-signal warning.
  std::chrono::milliseconds no_signal_after{5000};
};

// What a capture needs besides its record. The event bus reference keeps the application alive until
// the thread has ended.
struct MicCaptureEnv {
  std::shared_ptr<platform::audio::AudioInput> input;
  std::shared_ptr<shell::EventBus> events;
  std::shared_ptr<const Clock> clock = Clock::system();
  MicCaptureTimings timings;
};

// Shared by a capture thread and its handle. The handle stops the capture by closing the receiving
// end of the chunk channel, which drops what is queued and wakes the thread's wait at once; the
// thread tells that stop from a lost device by `requested`.
struct MicCaptureStop {
  explicit MicCaptureStop(ChunkReceiver rx) : receiver(std::move(rx)) {}
  void stop() {
    requested.store(true);
    receiver.close();
  }
  std::atomic<bool> requested{false};
  ChunkReceiver receiver;  // received from by the capture thread only
};

// The capture thread of one microphone capture, owned through the record it was started on (and
// never detached: it holds the record, the event bus and the audio input, and at exit those must
// not die under it). Releasing the last handle wakes the thread at once and joins it; the thread
// lets the device go on the way out.
class MicCaptureThread {
 public:
  MicCaptureThread(std::thread thread, std::shared_ptr<MicCaptureStop> stop)
      : thread_(std::move(thread)), stop_(std::move(stop)) {}
  ~MicCaptureThread();
  MicCaptureThread(const MicCaptureThread&) = delete;
  MicCaptureThread& operator=(const MicCaptureThread&) = delete;

 private:
  std::thread thread_;
  std::shared_ptr<MicCaptureStop> stop_;
};

// Starts the capture thread on `record`, whose owner has set `active` (and, for a listen session,
// `writer`), and leaves its handle in the record; a thread of an earlier capture on the record is
// stopped and joined first. Returns once the thread runs; a device that cannot be opened is reported
// later by the thread. The errors, in French, are the texts the pages show.
Result<void> start_mic_capture_thread(shell::Application& app, std::shared_ptr<RealtimeState> record);
Result<void> start_mic_capture_thread(MicCaptureEnv env, std::shared_ptr<RealtimeState> record);

// Takes the record's capture thread out, stops it and waits until it has ended. Blocks for as long
// as the thread needs to let the device go: call it off the runtime's workers (or at exit), and
// never under the record's lock.
void join_mic_capture(RealtimeState& record);

// Joins the capture threads of the listen session and of the registered audio check, and any that
// ended by releasing their own handle. The exit path calls it, so that no capture runs on while the
// program's objects are destroyed.
void join_mic_captures(shell::Application& app);

}  // namespace vrix::realtime
