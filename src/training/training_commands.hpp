#pragma once
// The practice coach's commands that ask the model: the preparation sheet, the practice review and
// the written practice partner's turn.
#include <span>

#include "command.hpp"

namespace vrix::training {

std::span<const CommandEntry> training_commands();

}  // namespace vrix::training
