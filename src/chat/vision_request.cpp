#include "chat/vision_request.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace vrix::chat {

json::Value chat_messages_to_json(const std::vector<ChatMessage>& messages) {
  json::Value out = json::Value::array();
  for (const auto& m : messages) out.push_back(json::Value{{"content", m.content}, {"role", m.role}});
  return out;
}

namespace {

bool valid_conversation(const std::vector<ChatMessage>& messages) {
  if (messages.empty() || messages.size() > kMaxVisionMessages) return false;
  if (messages.back().role != "user") return false;
  std::size_t characters = 0;
  for (const auto& m : messages) {
    characters += text::scalar_count(m.content);
    if (characters > kMaxVisionCharacters) return false;
  }
  return true;
}

}  // namespace

Result<json::Value> build_vision_request(std::string_view prompt, std::string_view image_data,
                                         std::optional<std::uint32_t> max_tokens,
                                         const std::optional<std::vector<ChatMessage>>& messages,
                                         std::optional<std::uint64_t> captured_at) {
  const bool conversation = messages.has_value();
  std::uint32_t tokens = max_tokens ? std::clamp<std::uint32_t>(*max_tokens, 100, 3000) : (conversation ? 3000u : 800u);
  json::Value body = json::Value::object();
  body["prompt"] = std::string(prompt);
  body["imageData"] = std::string(image_data);
  body["maxTokens"] = tokens;
  body["detail"] = conversation ? "auto" : "low";
  body["temperature"] = 0.3;
  if (!conversation) return body;
  if (!valid_conversation(*messages)) return fail(std::string(kInvalidVisionConversation));
  body["messages"] = chat_messages_to_json(*messages);
  if (captured_at) body["capturedAt"] = *captured_at;
  return body;
}

}  // namespace vrix::chat
