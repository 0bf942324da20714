#include "chat/chat_api_error.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"

namespace vrix::chat {

namespace {

constexpr std::size_t kBodyExcerpt = 500;

// A header code counts only when every byte is a tab or visible ASCII.
std::optional<std::string> header_code(const http::Headers& headers) {
  auto value = http::find_header(headers, "x-error-code");
  if (!value) return std::nullopt;
  bool printable = std::all_of(value->begin(), value->end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7e);
  });
  if (!printable) return std::nullopt;
  return value;
}

std::optional<std::string> string_member(const json::Value& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string chat_api_error_text(int status, const http::Headers& headers, std::string_view raw_body) {
  const std::string body = text::to_valid_utf8(raw_body);
  std::optional<std::string> code;
  std::optional<std::string> message;
  if (auto parsed = json::parse(body); parsed && parsed->value.is_object()) {
    code = string_member(parsed->value, "code");
    message = string_member(parsed->value, "message");
  }
  if (!code) code = header_code(headers);
  const std::string shown_status = http::status_text(status);
  if (code && message) return fmt::format("{}: {} ({})", *code, *message, shown_status);
  if (code) return fmt::format("{} ({})", *code, shown_status);
  return fmt::format("Chat API error: {} \u2014 {}", shown_status, text::truncate_scalars(body, kBodyExcerpt));
}

std::string map_chat_api_error(const http::Response& response) {
  return chat_api_error_text(response.status, response.headers, response.body);
}

boost::asio::awaitable<std::string> map_chat_api_error(http::BodyStream& response) {
  auto body = co_await response.read_all();
  co_return chat_api_error_text(response.status(), response.headers(), body ? std::string_view(*body) : std::string_view());
}

}  // namespace vrix::chat
