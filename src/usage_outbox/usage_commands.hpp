#pragma once
// The command through which the practice page reports the tokens of a spoken practice.
#include <span>

#include "command.hpp"

namespace vrix {

std::span<const CommandEntry> usage_commands();

}  // namespace vrix
