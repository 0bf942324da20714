#pragma once
// The Listen window's commands on the user's listen context: set, get, clear, update (which reaches a
// running session), the preferred translation language, and what the assistant currently takes into
// account (`get_listen_context_sources`).
//
// All synchronous, on the calling thread. None holds two of its locks at once, except inside
// `apply_listen_context` (the record, then resume.db).
#include <span>

namespace vrix {
struct CommandEntry;
}

namespace vrix::realtime {

std::span<const CommandEntry> listen_context_commands();

}  // namespace vrix::realtime
