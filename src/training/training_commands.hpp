#pragma once
// The practice coach's commands: the preparation sheet, the practice review and the written practice
// partner's turn (asked of the model), company research, the spoken practice's secret, and the
// training-speech commands.
#include <span>

#include "command.hpp"

namespace vrix::training {

std::span<const CommandEntry> training_commands();

}  // namespace vrix::training
