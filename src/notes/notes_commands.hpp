#pragma once
// The fourteen notes and folders commands of the pages. All are synchronous: they run on the thread
// that delivers the call and answer before it returns.
#include <span>

#include "command.hpp"

namespace vrix::notes {

std::span<const CommandEntry> notes_commands();

}  // namespace vrix::notes
