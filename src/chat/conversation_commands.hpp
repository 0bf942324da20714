#pragma once
#include <span>

#include "command.hpp"

namespace vrix::chat {

// The ten commands over the stored ask-chat conversations (conversations.db).
std::span<const CommandEntry> conversation_commands();

}  // namespace vrix::chat
