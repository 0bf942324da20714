#pragma once
// The pages' view of the command table and of the events: ui/src/bridge/commands.ts, written from the
// registered commands so that page calls and subscriptions are type-checked against this build.
#include <string>
#include <string_view>
#include <vector>

namespace vrix {

// The whole text of commands.ts for the commands this build registers, in name order.
std::string page_commands_ts();

// The names of the events pages listen to or emit, in name order.
std::vector<std::string_view> page_event_names();

}  // namespace vrix
