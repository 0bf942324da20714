#pragma once
// Reading a streamed chat answer for the page that asked: the status check, the data lines of the
// reply, one "text-chat-chunk" event per piece of answer text to the calling window, and one
// "text-chat-end" at the normal end. Optional time limits bound each wait for the next piece of the
// body: the first-chunk limit until something arrives, the idle limit after that.
//
// Threads: runs inside the calling command's task on the runtime; holds no shared state besides the
// application handle.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "chat/chat_request.hpp"
#include "command.hpp"

namespace vrix::chat {

// The end of a streamed answer as the stream's writers put it: the provider's usage is passed on as
// it came.
struct ChatEndText {
  static constexpr std::string_view page_type = "T.TextChatEnd";
};

inline constexpr PageEvent<std::string> kChunkEvent{"text-chat-chunk"};
inline constexpr PageEvent<ChatEndText> kEndEvent{"text-chat-end"};
inline constexpr std::string_view kLogTarget = "app_lib";

inline constexpr std::string_view kBodyTimedOutText = "Response timed out while receiving data";

// "Response timed out: no data received for {whole seconds of limit}s".
std::string no_data_text(std::chrono::milliseconds limit);

// Sends the piece of answer text to the calling window (a failed send is dropped).
void emit_chat_chunk(const CommandContext& ctx, std::string_view text);
// Sends "text-chat-end" with `payload` to the calling window.
void emit_chat_end(const CommandContext& ctx, const json::Value& payload);
// {"finishReason", "model", "success": true, "usage"}, absent values as null.
void finish_openai_stream(const CommandContext& ctx, const std::optional<json::Value>& usage,
                          const std::optional<std::string>& finish_reason, const std::optional<std::string>& model);

// The reader's limits: without an idle limit no wait is bounded, the first-chunk limit included.
struct StreamWaits {
  std::chrono::milliseconds first_chunk{0};
  std::optional<std::chrono::milliseconds> idle;
};

// Reads `response` to its end. A status outside 200–299 fails with the mapped error text and sends
// nothing. On success "text-chat-end" was sent once; on failure it was not (chunks sent stay sent).
asio::awaitable<Result<void>> read_ai_stream(const CommandContext& ctx, std::unique_ptr<http::BodyStream> response,
                                             std::optional<std::string> model, StreamWaits waits,
                                             const ChatLimits& limits);

// The error text of a refused reply, its body read within the limits.
asio::awaitable<std::string> refused_reply_text(http::BodyStream& response, const ChatLimits& limits);

}  // namespace vrix::chat
