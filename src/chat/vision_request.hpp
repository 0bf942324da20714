#pragma once
// The body of a vision request to the service: a prompt about one image (a data URL), optionally in
// a running conversation. Written with its keys in ascending order, as every value tree is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "chat/chat_message.hpp"

namespace vrix::chat {

inline constexpr std::string_view kVisionPath = "/api/ai/openai/vision";
inline constexpr std::string_view kInvalidVisionConversation = "Invalid Vision conversation";

// A conversation sent with an image holds 1 to 40 messages, ends with the user's and carries at most
// 20,000 characters in all, so one request stays within what the service accepts.
inline constexpr std::size_t kMaxVisionMessages = 40;
inline constexpr std::size_t kMaxVisionCharacters = 20'000;

// {prompt, imageData, maxTokens (clamped to 100–3000; default 3000 with a conversation, 800
// without), detail ("auto" with a conversation, "low" without), temperature 0.3} and, with a
// conversation, its messages and the capture time. Fails with "Invalid Vision conversation" for a
// conversation outside the limits above. Any thread.
Result<json::Value> build_vision_request(std::string_view prompt, std::string_view image_data,
                                         std::optional<std::uint32_t> max_tokens,
                                         const std::optional<std::vector<ChatMessage>>& messages,
                                         std::optional<std::uint64_t> captured_at);

}  // namespace vrix::chat
