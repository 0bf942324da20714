#pragma once
// The pages' onboarding commands: the tutorial revision kept in the settings file and the privacy
// permissions the onboarding asks about. On Linux there is no screen-recording or accessibility
// consent to ask for, so both answer "granted"; the microphone counts as granted when the sound
// server has a default input device.
#include <span>

#include "command.hpp"

namespace vrix::desktop {

// The tutorial revision this build shows; a stored revision below it makes the tutorial required.
inline constexpr std::int64_t kTutorialRevision = 1;

std::span<const CommandEntry> onboarding_commands();

}  // namespace vrix::desktop
