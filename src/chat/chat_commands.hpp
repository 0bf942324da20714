#pragma once
// The ask chat's streamed commands: text chat with the default provider and with the second one.
#include <cstdint>
#include <optional>
#include <span>

#include "base/json.hpp"
#include "command.hpp"

namespace vrix::chat {

std::span<const CommandEntry> chat_commands();

// The second provider's usage figures from the "usage" member of its usage event: JSON integers of
// the signed 64-bit range only (anything else counts 0), the total as sent or else the saturated
// sum of the two others; all zero for a value that is not an object or is empty.
json::Value claude_usage(const json::Value& usage);

}  // namespace vrix::chat
