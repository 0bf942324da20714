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
#include "shell/asio.hpp"

namespace vrix {

enum class Owner : std::uint8_t { shell = 1, account, capture, realtime, notes, chat, training, desktop };
enum class Kind : std::uint8_t { sync, async };

using SyncHandler = Result<json::Text> (*)(CommandContext&);
using AsyncHandler = asio::awaitable<Result<json::Text>> (*)(CommandContext&);

struct CommandEntry {
  std::string_view name;
  Owner owner;
  Kind kind;
  SyncHandler sync = nullptr;
  AsyncHandler async = nullptr;
};

constexpr CommandEntry sync_command(std::string_view name, Owner owner, SyncHandler h) {
  return CommandEntry{name, owner, Kind::sync, h, nullptr};
}
constexpr CommandEntry async_command(std::string_view name, Owner owner, AsyncHandler h) {
  return CommandEntry{name, owner, Kind::async, nullptr, h};
}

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
