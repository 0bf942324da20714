/*
 * Builds the JSON body of an image question and describes the image for a log line. The presence
 * of a message list selects the conversation form, which is validated before the messages are
 * added. The description runs separately: it splits the data URL at its comma, decodes the base64
 * and reads the dimensions from the PNG or JPEG header, giving a different text for each step that
 * fails.
 */
#include "chat/vision_request.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/text.hpp"

namespace vrix::chat {

namespace {

constexpr std::uint32_t kMinTokens = 100;
constexpr std::uint32_t kMaxTokens = 3000;
constexpr std::uint32_t kSingleQuestionTokens = 800;
constexpr std::size_t kMaxMessages = 40;
constexpr std::size_t kMaxConversationChars = 20'000;
constexpr std::size_t kShownHeader = 100;

bool valid_conversation(const std::vector<ChatMessage>& messages) {
  if (messages.empty() || messages.size() > kMaxMessages) return false;
  if (messages.back().role != "user") return false;
  std::size_t total = 0;
  for (const auto& m : messages) {
    total += text::scalar_count(m.content);
    // Tested after each message, so counting stops at the first one that passes the limit; a total
    // of exactly 20,000 is accepted.
    if (total > kMaxConversationChars) return false;
  }
  return true;
}

// Reads without a bounds check: the caller must have made sure that four bytes exist from at. The
// casts to unsigned char keep a byte such as 0x80 from being sign-extended where char is signed.
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) | (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) | std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}
std::uint32_t be16(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 8) | std::uint32_t{static_cast<unsigned char>(b[at + 1])};
}

std::optional<ImageSize> png_size(std::string_view b) {
  // Signature, then the IHDR chunk first: length, type, width, height.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  // Eight signature bytes, four of length and four of type put the width at offset 16 and the
  // height at 20, hence the minimum of 24 bytes.
  return ImageSize{be32(b, 16), be32(b, 20)};
}

// C4, C8 and CC lie inside the range but do not start a frame, so they carry no dimensions.
bool is_frame_marker(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Walks from segment to segment until a frame header turns up. For FF D8 FF E0 00 10, the marker
// E0 is read at offset 3, the length 16 at offset 4, and the next marker is expected at 4 + 16 =
// 20.
std::optional<ImageSize> jpeg_size(std::string_view b) {
  std::size_t at = 2;  // after the start-of-image marker
  while (at < b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
    while (at < b.size() && static_cast<unsigned char>(b[at]) == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return std::nullopt;
    const auto marker = static_cast<unsigned char>(b[at++]);
    // Markers that stand alone, without a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9 || at + 2 > b.size()) return std::nullopt;
    const std::uint32_t length = be16(b, at);
    // The length counts its own two bytes, so a smaller value is malformed and would put the next
    // step inside the length field.
    if (length < 2) return std::nullopt;
    if (is_frame_marker(marker)) {
      // Length, sample precision, height, width.
      if (at + 7 > b.size()) return std::nullopt;
      // The height is stored before the width, so the offsets are swapped to fit ImageSize.
      return ImageSize{be16(b, at + 5), be16(b, at + 3)};
    }
    // A length that runs past the end stops the loop, and the size is then reported as unknown.
    at += length;
  }
  return std::nullopt;
}

}  // namespace

Result<json::Value> build_vision_request(std::string_view prompt, std::string_view image_data,
                                         std::optional<std::uint32_t> max_tokens,
                                         const std::optional<std::vector<ChatMessage>>& messages,
                                         std::optional<std::uint64_t> captured_at) {
  json::Value body = json::Value::object();
  body["prompt"] = std::string(prompt);
  body["imageData"] = std::string(image_data);
  // The clamp applies to a given value in both forms: 50 becomes 100 and 5000 becomes 3000.
  body["maxTokens"] = max_tokens ? std::clamp(*max_tokens, kMinTokens, kMaxTokens) : (messages ? kMaxTokens : kSingleQuestionTokens);
  body["detail"] = messages ? "auto" : "low";
  body["temperature"] = 0.3;
  if (!messages) return body;
  // A list that is present but empty fails here; it is not treated as a single question.
  if (!valid_conversation(*messages)) return fail(std::string(kInvalidVisionConversationText));
  body["messages"] = chat_messages_to_json(*messages);
  if (captured_at) body["capturedAt"] = *captured_at;
  return body;
}

std::optional<ImageSize> image_size(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return png_size(bytes);
  if (bytes.starts_with("\xFF\xD8")) return jpeg_size(bytes);
  return std::nullopt;
}

std::string describe_image_data(std::string_view image_data) {
  const auto comma = image_data.find(',');
  if (comma == std::string_view::npos) return fmt::format("not a data URL, len={}", image_data.size());
  const std::string_view header = text::truncate_scalars(image_data.substr(0, comma), kShownHeader);
  auto decoded = base64::decode(image_data.substr(comma + 1));
  // len is the size of the whole input, header included, while bytes below counts the decoded
  // image.
  if (!decoded) return fmt::format("header={} invalid base64, len={}", header, image_data.size());
  const std::string_view bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  if (auto size = image_size(bytes)) return fmt::format("header={} bytes={} size={}x{}", header, bytes.size(), size->width, size->height);
  return fmt::format("header={} bytes={} unreadable image", header, bytes.size());
}

}  // namespace vrix::chat
