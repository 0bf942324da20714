#pragma once
// The pages' view of the command table: ui/src/bridge/commands.ts, written from the registered
// commands so that page calls are type-checked against what this build answers.
#include <string>

namespace vrix {

// The whole text of commands.ts for the commands this build registers, in name order.
std::string page_commands_ts();

}  // namespace vrix
