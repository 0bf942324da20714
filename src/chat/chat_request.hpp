#pragma once
// What every AI request of the program has in common: the message record, the request form (the
// service address, the header order, a body written with sorted keys), the limits of the chat
// commands, and the reading of a `messages` argument.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/result.hpp"
#include "command.hpp"

namespace vrix::chat {

struct ChatMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

// One object {"content", "role"} per message, in order.
json::Value chat_messages_to_json(std::span<const ChatMessage> messages);

// A list of messages, each an object of exactly the members "role" and "content" (others ignored)
// or a [role, content] pair. `repeated_keys_of(i)` gives the keys that element i's object repeated
// in the page's text. The first fault ends the reading with the record reader's text.
template <class RepeatedKeys>
Result<std::vector<ChatMessage>> deserialize_chat_message(const json::Value& value, RepeatedKeys repeated_keys_of);
Result<std::vector<ChatMessage>> deserialize_chat_message(const json::Value& value);

// Paths of the service.
inline constexpr std::string_view kOpenAiStreamPath = "/api/ai/openai/stream";
inline constexpr std::string_view kClaudeStreamPath = "/api/ai/claude/stream";
inline constexpr std::string_view kVisionPath = "/api/ai/openai/vision";

inline constexpr std::string_view kUsageFeatureHeader = "X-Vrix-Usage-Feature";
// "vision" only for exactly "vision"; "ask" for anything else and for none.
std::string_view usage_feature(const std::optional<std::string>& feature);

// POST {base_url}{path} with Authorization, X-App-Client, the feature header when given, then
// Content-Type and the body.
http::Request chat_request(std::string_view base_url, std::string_view path, std::string_view token, std::optional<std::string_view> feature,
                           const json::Value& body);

// The time limits of the chat commands. The defaults are the program's; tests register a record of
// their own in the state registry to shorten them.
struct ChatLimits {
  // Text chat: connecting, and the longest silence of the service once the request is under way. No
  // total limit: a long answer that keeps streaming is never cut.
  std::chrono::milliseconds text_connect{15'000};
  std::chrono::milliseconds text_idle{120'000};
  // Vision chat.
  std::chrono::milliseconds vision_connect{15'000};
  std::chrono::milliseconds vision_total{120'000};
  std::chrono::milliseconds vision_head{45'000};
  std::chrono::milliseconds vision_first_chunk{45'000};
  std::chrono::milliseconds vision_idle{30'000};
  // Note summaries.
  std::chrono::milliseconds summary_connect{15'000};
  std::chrono::milliseconds summary_total{90'000};
  // Reading the body of a refused request for its error text.
  std::chrono::milliseconds error_body_time{10'000};
  std::size_t error_body_bytes = 64 * 1024;
};

// The registered limits, or the defaults.
ChatLimits chat_limits(const CommandContext& ctx);

}  // namespace vrix::chat

namespace vrix {

template <>
struct ArgDecoder<std::vector<chat::ChatMessage>> {
  static constexpr std::string_view page_type = "{ role: string; content: string }[]";
  static Result<std::vector<chat::ChatMessage>> decode(const json::Value& v, const ArgSite& site) {
    const std::string base = "/" + json::pointer_token(site.key) + "/";
    return chat::deserialize_chat_message(v, [&](std::size_t i) {
      return site.arguments ? site.arguments->repeated_keys_at(base + std::to_string(i)) : std::vector<std::string>{};
    });
  }
};

}  // namespace vrix

namespace vrix::chat {

namespace detail {
Result<ChatMessage> read_chat_message(const json::Value& value, std::span<const std::string> repeated);
}

template <class RepeatedKeys>
Result<std::vector<ChatMessage>> deserialize_chat_message(const json::Value& value, RepeatedKeys repeated_keys_of) {
  return json::read_sequence<ChatMessage>(value, [&](const json::Value& element, std::size_t i) {
    const std::vector<std::string> repeated = repeated_keys_of(i);
    return detail::read_chat_message(element, repeated);
  });
}

}  // namespace vrix::chat
