#pragma once
// The command dispatcher: every application command of the pages, found by its exact name in a
// table fixed at build time and handed to its subsystem's handler.
//
// Synchronous commands run on the calling (main) thread and answer before the dispatch returns;
// asynchronous commands run as a task on the asynchronous runtime and answer when it ends. Every
// call that the dispatcher takes is answered exactly once, an exception included.
#include <span>
#include <string_view>

#include "command.hpp"

namespace vrix {

// Every command that this build has, sorted by name.
std::span<const CommandEntry* const> registered_commands();

// The entry of exactly `name` (byte for byte), or null. Does not allocate.
const CommandEntry* find_command(std::string_view name);

// Hands `call` to `entry` (running a synchronous handler at once, starting an asynchronous one as a
// task); false when `entry` is null. The call is answered exactly once on every path.
bool dispatch_entry(const CommandEntry* entry, shell::CommandCall& call);

// The shell's command handler: false (the call untouched) when the name is not in the table.
bool invoke_dispatcher(shell::CommandCall& call);

}  // namespace vrix
