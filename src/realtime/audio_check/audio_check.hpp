#pragma once
// The audio check: before a listen session the user tests whether sound arrives from the microphone
// ("mic") or from the other applications ("system"). A check runs the listen session's capture code on
// a record of its own, whose `audio_check` value selects check mode (nothing is sent, no capture event
// is emitted), and ends by itself after 15 s. One check is registered at a time.
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "realtime/mic_capture.hpp"
#include "realtime/realtime_state.hpp"
#include "realtime/system_audio.hpp"
#include "base/async/async_mutex.hpp"

namespace vrix {
struct CommandEntry;
}
namespace vrix::shell {
class Application;
}

namespace vrix::realtime {

inline constexpr std::string_view kInvalidAudioSource = "invalid_audio_source";
inline constexpr std::string_view kSessionAlreadyActive = "session_already_active";
inline constexpr std::string_view kAudioCheckNotFound = "audio_check_not_found";
inline constexpr std::string_view kAudioCheckReplaced = "audio_check_replaced";
inline constexpr std::string_view kAudioCheckStopPending = "audio_check_stop_pending";

struct AudioCheckTimings {
  // A check finishes by itself this long after its start, as the check's clock measures it.
  std::chrono::milliseconds timeout{15'000};
  // The reported level falls to 0 when no chunk came for longer than this.
  std::chrono::milliseconds level_window{700};
  // Finishing waits for the capture loop to end: this many looks, one interval apart.
  int stop_looks = 100;
  std::chrono::milliseconds stop_look_interval{20};
  // The clock the looks are spaced on (the check's own clock measures its lifetime).
  std::shared_ptr<const Clock> look_clock = Clock::system();
  // The periods of the captures a check starts.
  SystemAudioTimings system;
  MicCaptureTimings mic;
};

// The registered check: its id (chosen by the page) and its own record.
struct RegisteredCheck {
  std::string id;
  std::shared_ptr<RealtimeState> record;
};

// The audio check's shared state, registered at start-up.
class AudioCheckState {
 public:
  explicit AudioCheckState(AudioCheckTimings check_timings = {},
                           std::shared_ptr<const Clock> check_clock = Clock::system())
      : timings(check_timings), clock(std::move(check_clock)) {}

  // Replaced by every successful registration, never cleared.
  Guarded<std::optional<RegisteredCheck>> current_check;
  // Serialises check starts (and, later, a listen-session start against them); held across waits.
  async::AsyncMutex start_lock;

  const AudioCheckTimings timings;
  const std::shared_ptr<const Clock> clock;
};

// The reply of `audio_check_status`: {"active","received","detected","level","failed"} in that order.
json::Record audio_check_status_json(const AudioCheckStatus& status);

// Ends one check given its record: the record and the check become inactive with level 0, its capture
// executable is killed and reaped, and the capture loop is awaited. Fails with
// "audio_check_stop_pending" when the loop has not ended after the looks of `timings`.
asio::awaitable<Result<void>> finish_audio_check(std::shared_ptr<RealtimeState> record, AudioCheckTimings timings);

// Finishes the registered check, if there is one; the check stays registered and readable.
asio::awaitable<Result<void>> cancel_audio_check(AudioCheckState& state);

// The check's front-end commands: start_audio_check, stop_audio_check, audio_check_status.
std::span<const CommandEntry> audio_check_commands();

}  // namespace vrix::realtime
