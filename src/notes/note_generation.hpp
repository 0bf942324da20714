#pragma once
// The two commands that make a note's title and body from a session's transcript: a new automatic
// note after a listen session, and a preview of a finished one summarised again. The chat owns them
// (the summary request is the chat's); they live with the notes they write, so that the notes call
// the chat and never the other way round.
#include <span>

#include "command.hpp"

namespace vrix::notes {

std::span<const CommandEntry> note_generation_commands();

}  // namespace vrix::notes
