#pragma once
// The training-speech commands. Starting a session is switched off in this build, so the holder of
// `TrainingSpeechState` stays empty; the heartbeat, the stop command and the exit step still work on
// a session that is there, so that none is ever left running.
//
// Lock order: the `TrainingSpeechState` lock, then the session's heartbeat lock. Neither is held
// while a stop waits for its task: the session is taken out first.
#include <span>
#include <string_view>

#include "command.hpp"
#include "shell/application.hpp"

namespace vrix::training {

inline constexpr std::string_view kSpeechUnavailable = "training_speech_unavailable";
inline constexpr std::string_view kSpeechNotActive = "training_speech_not_active";

// training_speech_available, start_training_speech, training_speech_heartbeat, stop_training_speech.
std::span<const CommandEntry> training_speech_commands();

// The exit step: takes a held session out and blocks the calling thread until it has stopped
// (within the stop limit, then aborted). Nothing happens without a state, with a poisoned one or
// without a session. Outcomes are dropped: the program exits in any case.
void shutdown_training_speech(shell::Application& app);

}  // namespace vrix::training
