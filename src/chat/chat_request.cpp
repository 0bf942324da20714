/*
 * Builds the HTTP request shared by the AI commands and converts conversation messages from and to
 * JSON. Messages from the page are read strictly, one record at a time, into ChatMessage values,
 * which chat_messages_to_json turns back into objects for a body that chat_request then writes
 * out.
 */
#include "chat/chat_request.hpp"

#include "account/service_api.hpp"
#include "base/record_reader.hpp"

namespace vrix::chat {

namespace {
// The order is binding: read_chat_message picks its fields by index, and in a [role, content] pair
// the position decides.
constexpr json::FieldSpec kMessageFields[] = {{"role"}, {"content"}};
constexpr json::RecordShape kMessageShape{"struct ChatMessage", kMessageFields};
}  // namespace

namespace detail {

Result<ChatMessage> read_chat_message(const json::Value& value, std::span<const std::string> repeated) {
  const auto fields = VRIX_TRY(json::read_record(value, kMessageShape, repeated));
  auto role = VRIX_TRY(json::read_string(*fields[0]));
  auto content = VRIX_TRY(json::read_string(*fields[1]));
  return ChatMessage{std::move(role), std::move(content)};
}

}  // namespace detail

Result<std::vector<ChatMessage>> deserialize_chat_message(const json::Value& value) {
  // Without the page's text no repeated keys are known, so each element reports none.
  return deserialize_chat_message(value, [](std::size_t) { return std::vector<std::string>{}; });
}

json::Value chat_messages_to_json(std::span<const ChatMessage> messages) {
  json::Value out = json::Value::array();
  for (const auto& m : messages) out.push_back(json::Value{{"role", m.role}, {"content", m.content}});
  return out;
}

std::string_view usage_feature(const std::optional<std::string>& feature) {
  return feature && *feature == "vision" ? "vision" : "ask";
}

http::Request chat_request(std::string_view base_url, std::string_view path, std::string_view token, std::optional<std::string_view> feature,
                           const json::Value& body) {
  http::Request request;
  request.method = "POST";
  // Joined as they are: the paths start with a slash, so a base address ending in one would give
  // two.
  request.url = std::string(base_url) + std::string(path);
  request.headers = {account::authorization_header(token), account::app_client_header()};
  if (feature) request.headers.push_back({std::string(kUsageFeatureHeader), std::string(*feature)});
  request.headers.push_back(account::content_type_json_header());
  request.body = json::write(body);
  return request;
}

ChatLimits chat_limits(const CommandContext& ctx) {
  return ctx.app().tuning().get<ChatLimits>();
}

}  // namespace vrix::chat
