#pragma once
// The holder of the running training-speech session. Starting one is always refused in this build,
// so the holder stays empty; exit and the stop command still end a held session within its limit.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/shared.hpp"
#include "base/result.hpp"
#include "shell/application.hpp"
#include "base/async/event.hpp"
#include "base/async/task.hpp"

namespace vrix::training {

inline constexpr const char* kTrainingSpeechInterrupted = "training_speech_interrupted";

struct ActiveTrainingSpeech {
  std::string id;
  std::shared_ptr<Guarded<std::chrono::steady_clock::time_point>> heartbeat;
  async::TaskHandle<Result<std::string>> task;
  std::shared_ptr<async::Event> stop;
};

using TrainingSpeechState = Shared<struct TrainingSpeechStateTag, std::optional<ActiveTrainingSpeech>>;

inline constexpr std::chrono::seconds kTrainingSpeechStopLimit{5};


// Signals the session to stop and waits for its task until `limit`: the task's own result when it
// ended in time; otherwise, or when it failed, the task is aborted, awaited, and the result is
// "training_speech_interrupted". Blocks the calling thread.
Result<std::string> stop_training_speech_session(const ActiveTrainingSpeech& session,
                                                 std::chrono::steady_clock::duration limit = kTrainingSpeechStopLimit);

}  // namespace vrix::training
