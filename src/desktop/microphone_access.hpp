#pragma once
// The microphone as the onboarding asks about it: its status (bounded in time, since a sound server
// that does not answer must not hold the main thread) and the request, whose answer comes back
// through `MicrophoneAnswerSlot` from whatever thread the desktop answers on.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "audio/audio_input.hpp"
#include "base/async/channel.hpp"
#include "command.hpp"

namespace vrix::desktop {

enum class MicrophoneStatus { granted, denied, not_determined };

// "granted", "denied", "not-determined".
std::string_view microphone_status_text(MicrophoneStatus status);

inline constexpr std::chrono::milliseconds kMicrophoneQueryLimit{1000};

// Granted with a default input device, denied when the sound server refuses this client, else not
// determined, which is also the answer when the server has not answered within `limit`. The query
// runs on `blocking_pool` (the runtime's) and, past the limit, finishes there unheard; the caller
// waits for it at most `limit`.
MicrophoneStatus microphone_status(std::shared_ptr<platform::audio::AudioInput> input, asio::thread_pool& blocking_pool,
                                   std::chrono::milliseconds limit = kMicrophoneQueryLimit);

// Holds the one answer of a microphone request until someone takes it: the first answer is sent,
// later ones find the slot empty. Released unanswered, the receiver sees the channel close.
class MicrophoneAnswerSlot {
 public:
  explicit MicrophoneAnswerSlot(async::Sender<bool> sender) : sender_(std::move(sender)) {}
  // Any non-zero `granted` counts as granted.
  void answer(int granted);

 private:
  std::mutex mutex_;
  std::optional<async::Sender<bool>> sender_;
};

// The command: asks the desktop on the main thread and waits for its answer; false when none comes.
// Its last answer is also what lets the pages themselves capture the microphone.
asio::awaitable<Result<json::Text>> request_microphone_access(CommandContext& ctx);

// Whether the last microphone request was granted: a page's own capture (spoken practice) is
// allowed only then.
bool page_microphone_granted();

}  // namespace vrix::desktop
