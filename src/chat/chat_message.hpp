#pragma once
// One message of a conversation in the form every chat body sends to the service.
#include <string>
#include <vector>

#include "base/json.hpp"

namespace vrix::chat {

struct ChatMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

// One {"content", "role"} object per message, in list order. Never fails.
json::Value chat_messages_to_json(const std::vector<ChatMessage>& messages);

}  // namespace vrix::chat
