/*
 * Relays a streamed chat completion to the window that called the command and turns refusals,
 * silence and broken bodies into error texts. read_ai_stream checks the status, then loops: it
 * waits for a piece of the body, feeds it to the line splitter, and the payload callback sends
 * answer text at once but only stores the finish reason and usage. Those two go out when the
 * stream ends, in the single end event that finish_openai_stream builds. A failure returns before
 * that event is sent.
 */
#include "chat/stream_timeout.hpp"

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "chat/chat_api_error.hpp"
#include "chat/data_lines.hpp"

namespace vrix::chat {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t millis_since(Clock::time_point start) { return elapsed_millis(start, Clock::now()); }

// now + limit, or no deadline when the sum would pass the clock's range.
std::optional<http::Deadline> deadline_after(std::chrono::milliseconds limit) {
  const auto now = Clock::now();
  // Compares with the time left instead of adding first, since a sum past the clock's maximum
  // would be signed overflow. A huge limit such as milliseconds::max() therefore means waiting
  // without a deadline.
  if (limit > std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) return std::nullopt;
  return now + limit;
}

// The value at a JSON pointer, or nothing (a token that does not fit the value's kind included).
const json::Value* at_pointer(const json::Value& v, const json::Value::json_pointer& pointer) {
  try {
    // The result points into v, so it is usable only while the parsed event lives.
    return v.contains(pointer) ? &v.at(pointer) : nullptr;
  } catch (const json::Value::exception&) {
    return nullptr;
  }
}

json::Value or_null(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

}  // namespace

std::string no_data_text(std::chrono::milliseconds limit) {
  // The cast drops fractions, so a limit of 1500 ms is reported as 1s.
  return fmt::format("Response timed out: no data received for {}s", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

void emit_chat_chunk(const CommandContext& ctx, std::string_view text) { ctx.emit_to_caller(kChunkEvent(text)); }

void emit_chat_end(const CommandContext& ctx, const json::Value& payload) { ctx.emit_to_caller(kEndEvent(Written<ChatEndText>{json::Text(payload)})); }

void finish_openai_stream(const CommandContext& ctx, const std::optional<json::Value>& usage,
                          const std::optional<std::string>& finish_reason, const std::optional<std::string>& model) {
  json::Value payload = json::Value::object();
  payload["finishReason"] = or_null(finish_reason);
  payload["model"] = or_null(model);
  payload["success"] = true;
  payload["usage"] = usage ? *usage : json::Value(nullptr);
  emit_chat_end(ctx, payload);
}

asio::awaitable<std::string> refused_reply_text(http::BodyStream& response, const ChatLimits& limits) {
  co_return co_await map_chat_api_error(response, limits.error_body_bytes, limits.error_body_time);
}

// ctx and limits are held by reference across the suspensions, so the caller must keep both alive
// until the awaitable finishes; the response is owned here.
asio::awaitable<Result<void>> read_ai_stream(const CommandContext& ctx, std::unique_ptr<http::BodyStream> response,
                                             std::optional<std::string> model, StreamWaits waits,
                                             const ChatLimits& limits) {
  if (!response->success()) co_return fail(co_await refused_reply_text(*response, limits));

  DataLines lines;
  std::optional<std::string> finish_reason;
  std::optional<json::Value> usage;
  bool received_any = false;
  const auto start = Clock::now();
  bool done = false;

  auto on_payload = [&](std::string_view payload) {
    if (payload == "[DONE]") {
      log::info(kLogTarget, "[stream] ended with [DONE] after {}ms", millis_since(start));
      done = true;
      return true;
    }
    auto parsed = json::parse(payload, json::kRecordDepth);
    // A payload that does not parse is skipped and the stream goes on.
    if (!parsed) return false;
    const json::Value& event = parsed->value;
    static const json::Value::json_pointer kContent("/choices/0/delta/content");
    static const json::Value::json_pointer kFinish("/choices/0/finish_reason");
    if (const auto* content = at_pointer(event, kContent); content && content->is_string())
      emit_chat_chunk(ctx, content->get_ref<const std::string&>());
    if (const auto* reason = at_pointer(event, kFinish); reason && reason->is_string())
      finish_reason = reason->get<std::string>();
    // Null or absent usage keeps the value already stored, so the last non-null one is reported.
    if (event.is_object()) {
      auto it = event.find("usage");
      if (it != event.end() && !it->is_null()) usage = *it;
    }
    return false;
  };

  for (;;) {
    std::optional<std::chrono::milliseconds> limit;
    // With first_chunk at 30 s and idle at 10 s, the first wait gets 30 s and each later one 10 s.
    // The deadline is computed anew for each piece, so it bounds silence and not the total length
    // of the answer.
    if (waits.idle) limit = received_any ? *waits.idle : waits.first_chunk;
    auto piece = co_await response->next_until(limit ? deadline_after(*limit) : std::nullopt);
    if (!piece) {
      if (piece.error().timeout) {
        log::warn(kLogTarget, "[stream] response body timed out");
        co_return fail(std::string(kBodyTimedOutText));
      }
      co_return fail(std::move(piece.error().text));
    }
    if (piece->kind == http::BodyStream::Piece::Kind::nothing_by_deadline) {
      log::warn(kLogTarget, "[stream] no data for {}s, received_any={}",
                std::chrono::duration_cast<std::chrono::seconds>(*limit).count(), received_any);
      co_return fail(no_data_text(*limit));
    }
    if (piece->kind == http::BodyStream::Piece::Kind::end) break;
    if (!received_any) {
      received_any = true;
      log::info(kLogTarget, "[stream] first chunk after {}ms", millis_since(start));
    }
    // done is tested as well, so this early success needs [DONE] to have been read.
    if (lines.feed(piece->bytes, on_payload) && done) {
      finish_openai_stream(ctx, usage, finish_reason, model);
      co_return Result<void>{};
    }
  }
  // A body that ends without [DONE] still counts as success; finish reason and usage go out as
  // null if none arrived.
  log::info(kLogTarget, "[stream] ended without [DONE] after {}ms", millis_since(start));
  finish_openai_stream(ctx, usage, finish_reason, model);
  co_return Result<void>{};
}

}  // namespace vrix::chat
