/*
 * Turns a failed chat API answer into a text for the caller. The body is first decoded to UTF-8,
 * then searched for a JSON `code` and `message`, with a response header as the second source for
 * the code. The two map_chat_api_error forms, one for a complete response and one for a stream,
 * end in the same formatting.
 */
#include "chat/chat_api_error.hpp"

#include <algorithm>
#include <cctype>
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
  // A member of another type counts as absent, so a numeric code such as 42 isn't used as the
  // code.
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The charset parameter of a Content-Type value, unquoted.
std::optional<std::string> charset_of(std::string_view content_type) {
  for (std::size_t at = content_type.find(';'); at != std::string_view::npos; at = content_type.find(';', at + 1)) {
    // Without a further ';' the length is computed from npos and comes out huge, which substr cuts
    // to the rest of the string.
    auto param = text::trim(content_type.substr(at + 1, content_type.find(';', at + 1) - at - 1));
    auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(text::trim(param.substr(0, eq)));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "charset") continue;
    auto value = text::trim(param.substr(eq + 1));
    // The size check keeps a lone quote from matching as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

bool is_utf8_name(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered == "utf-8" || lowered == "utf8";
}

}  // namespace

std::string decode_body_text(const http::Headers& headers, std::string_view body) {
  auto content_type = http::find_header(headers, "content-type");
  auto charset = content_type ? charset_of(*content_type) : std::nullopt;
  if (charset && !is_utf8_name(*charset)) {
    // A charset that can't be converted falls through to the UTF-8 repair below, so the caller
    // gets text in either case.
    if (auto converted = text::convert_to_utf8(body, *charset)) return std::move(*converted);
  }
  return text::to_valid_utf8(body);
}

std::string chat_api_error_text(int status, const http::Headers& headers, std::string_view raw_body) {
  const std::string body = decode_body_text(headers, raw_body);
  std::optional<std::string> code;
  std::optional<std::string> message;
  if (auto parsed = json::parse(body); parsed && parsed->value.is_object()) {
    code = string_member(parsed->value, "code");
    message = string_member(parsed->value, "message");
  }
  if (!code) code = header_code(headers);
  const std::string shown_status = http::status_text(status);
  // A message without a code isn't used alone; the excerpt of the whole body below stands in for
  // it.
  if (code && message) return fmt::format("{}: {} ({})", *code, *message, shown_status);
  if (code) return fmt::format("{} ({})", *code, shown_status);
  return fmt::format("Chat API error: {} \u2014 {}", shown_status, text::truncate_scalars(body, kBodyExcerpt));
}

std::string map_chat_api_error(const http::Response& response) {
  return chat_api_error_text(response.status, response.headers, response.body);
}

boost::asio::awaitable<std::string> map_chat_api_error(http::BodyStream& response, std::size_t max_bytes,
                                                       std::chrono::milliseconds max_time) {
  auto body = co_await response.read_up_to(max_bytes, max_time);
  // A failed read counts as an empty body, so the status and a header code still reach the text.
  co_return chat_api_error_text(response.status(), response.headers(), body ? std::string_view(*body) : std::string_view());
}

}  // namespace vrix::chat
