#pragma once
// The two commands that make a note's title and body from a session's transcript: a new automatic
// note after a listen session, and a preview of a finished one summarised again.
#include "command.hpp"

namespace vrix::chat {

// The commands' table entries (in `chat_commands()`).
CommandEntry generate_note_from_transcript_command();
CommandEntry preview_note_summary_command();

}  // namespace vrix::chat
