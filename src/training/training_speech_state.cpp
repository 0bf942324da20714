/*
 * Ends a session by its stop event, then by aborting its task past the limit; a task's own error
 * becomes the interrupted result.
 */
#include "training/training_speech_state.hpp"

namespace vrix::training {

Result<std::string> stop_training_speech_session(const ActiveTrainingSpeech& session,
                                                 std::chrono::steady_clock::duration limit) {
  session.stop->raise();
  if (session.task.wait_for(limit)) {
    if (auto r = session.task.result()) return *r;
  } else {
    session.task.abort();
    session.task.wait();
  }
  return fail(kTrainingSpeechInterrupted);
}

}  // namespace vrix::training
