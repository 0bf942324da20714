#pragma once
// The body of a question about an image, as the service's vision route reads it, and the one-line
// description of the image that the vision chat writes to the log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "chat/chat_request.hpp"

namespace vrix::chat {

inline constexpr std::string_view kInvalidVisionConversationText = "Invalid Vision conversation";

// {"capturedAt"?, "detail", "imageData", "maxTokens", "messages"?, "prompt", "temperature": 0.3}:
// without `messages` a single question ("low" detail, 800 tokens unless given, no capture time);
// with them a conversation ("auto", 3000) of 1 to 40 messages, the last one the user's, of at most
// 20,000 characters in all. `max_tokens` is held within 100–3000. Nothing but the body is made.
Result<json::Value> build_vision_request(std::string_view prompt, std::string_view image_data,
                                         std::optional<std::uint32_t> max_tokens,
                                         const std::optional<std::vector<ChatMessage>>& messages,
                                         std::optional<std::uint64_t> captured_at);

// Width and height from the header of PNG or JPEG bytes (nothing else of the image is decoded), or
// nothing for other or truncated bytes.
struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};
std::optional<ImageSize> image_size(std::string_view bytes);

// "not a data URL, len=…", "header=… invalid base64, len=…", "header=… bytes=… size=WxH" or
// "header=… bytes=… unreadable image"; the header is shown cut at 100 characters.
std::string describe_image_data(std::string_view image_data);

}  // namespace vrix::chat
