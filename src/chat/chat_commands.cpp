/*
 * Sends three kinds of streamed AI request and answers null once the reply has been read. Each
 * command takes its limits from chat_limits, builds a JSON body, has chat_request wrap it and
 * opens the reply as a stream. The default text chat and the vision chat hand that stream to
 * read_ai_stream, while the Claude chat interprets its own event format here, emits each piece of
 * text as a chunk and closes with one end event carrying the usage. A failure returns as the
 * command's error text, and in the Claude chat no end event follows it.
 */
#include "chat/chat_commands.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "account/service_api.hpp"
#include "chat/chat_request.hpp"
#include "chat/data_lines.hpp"
#include "chat/stream_timeout.hpp"
#include "chat/vision_request.hpp"
#include "base/log.hpp"
#include "base/http.hpp"

namespace vrix::chat {

namespace {

// Stands in only when the page sends no model at all; a model that is sent goes out unchanged,
// even an empty one.
constexpr std::string_view kDefaultModel = "gpt-4o-mini";
constexpr std::string_view kClaudeRejectedText = "CLAUDE_REQUEST_REJECTED";
constexpr std::string_view kClaudeModels[] = {"claude-sonnet-5", "claude-haiku-4-5-20251001"};
// Goes into each Claude request as it stands; the page has no argument to raise or lower it.
constexpr std::int64_t kClaudeMaxCompletionTokens = 1000;

struct StreamChatArgs {
  std::vector<ChatMessage> messages;
  std::optional<std::string> model;
  std::optional<std::string> feature;
  std::string token;
  static constexpr auto fields =
      std::tuple{field("messages", &StreamChatArgs::messages), field("model", &StreamChatArgs::model),
                 field("feature", &StreamChatArgs::feature), field("token", &StreamChatArgs::token)};
};

struct StreamClaudeChatArgs {
  std::vector<ChatMessage> messages;
  std::string model;
  std::optional<std::string> feature;
  std::string token;
  static constexpr auto fields = std::tuple{
      field("messages", &StreamClaudeChatArgs::messages), field("model", &StreamClaudeChatArgs::model),
      field("feature", &StreamClaudeChatArgs::feature), field("token", &StreamClaudeChatArgs::token)};
};

// The text chat's client: bounded while connecting and while the service is silent, never in total.
http::Client text_chat_client(const CommandContext& ctx, const ChatLimits& limits) {
  // The body cap is lifted to the largest 64-bit value, so that a long answer is not cut by its
  // size either.
  return http::Client(ctx.app().state().get<http::Engine>(),
                      http::Limits{.connect = limits.text_connect,
                                   .idle = limits.text_idle,
                                   .max_body = std::numeric_limits<std::uint64_t>::max()});
}

// Returns 0 both for a figure of zero and for one that is missing, not an integer or out of range;
// `present` tells the two apart. It is reset on every call, so a flag shared by several calls
// describes only the last one.
std::int64_t usage_figure(const json::Value& usage, const char* name, bool& present) {
  auto it = usage.find(name);
  present = false;
  if (it == usage.end() || !json::is_integer(*it)) return 0;
  auto v = json::as_int64(*it);
  if (!v) return 0;
  present = true;
  return *v;
}

// A sum can overflow only when both operands have the same sign, so the sign of `b` alone picks
// the bound: the maximum plus 1 stays the maximum, the minimum plus -1 stays the minimum.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return sum;
}

void finish_claude_stream(const CommandContext& ctx, const std::optional<json::Value>& usage, const std::string& model) {
  json::Record payload = json::Record::object();
  payload["model"] = model;
  payload["provider"] = "anthropic";
  payload["success"] = true;
  // The figures change type by way of their JSON text. Without a usage event the member is null,
  // which keeps "not reported" distinct from figures of zero.
  payload["usage"] = usage ? json::Record::parse(json::write(*usage)) : json::Record(nullptr);
  ctx.emit_to_caller(kEndEvent(Written<ChatEndText>{json::Text(payload)}));
}

asio::awaitable<Result<json::Text>> stream_chat(CommandContext& ctx, const StreamChatArgs& args) {
  const ChatLimits limits = chat_limits(ctx);
  const std::string model = args.model.value_or(std::string(kDefaultModel));
  json::Value body = json::Value::object();
  body["messages"] = chat_messages_to_json(args.messages);
  body["model"] = model;
  body["stream"] = true;
  // In the OpenAI stream format this asks for the token usage, which a streamed reply otherwise
  // leaves out.
  body["stream_options"] = json::Value{{"include_usage", true}};
  auto request = chat_request(account::api_base_url(ctx.app().environment()), kOpenAiStreamPath, args.token, usage_feature(args.feature), body);
  const http::Client client = text_chat_client(ctx, limits);
  VRIX_CO_TRY(auto response, co_await client.open(std::move(request)));
  VRIX_CO_TRY_VOID(co_await read_ai_stream(ctx, std::move(response), model, StreamWaits{}, limits));
  co_return json::Text::null();
}

asio::awaitable<Result<json::Text>> stream_claude_chat(CommandContext& ctx, const StreamClaudeChatArgs& args) {
  // An exact match against the list, made before anything is sent, so a rejected model costs no
  // request.
  if (std::find(std::begin(kClaudeModels), std::end(kClaudeModels), args.model) == std::end(kClaudeModels))
    co_return fail(std::string(kClaudeRejectedText));
  const ChatLimits limits = chat_limits(ctx);
  json::Value body = json::Value::object();
  body["max_completion_tokens"] = kClaudeMaxCompletionTokens;
  body["messages"] = chat_messages_to_json(args.messages);
  body["model"] = args.model;
  body["stream"] = true;
  auto request = chat_request(account::api_base_url(ctx.app().environment()), kClaudeStreamPath, args.token, usage_feature(args.feature), body);
  const http::Client client = text_chat_client(ctx, limits);
  VRIX_CO_TRY(auto response, co_await client.open(std::move(request)));
  // Only a reference: `response` owns the stream and has to live until the reading below is done.
  http::BodyStream& stream = *response;
  if (!stream.success()) co_return fail(co_await refused_reply_text(stream, limits));

  std::optional<json::Value> usage;
  auto on_payload = [&](std::string_view payload) {
    // Must come before the parsing, because this end mark is not valid JSON and would be skipped
    // like any malformed payload. It is the one payload answered with true.
    if (payload == "[DONE]") return true;
    auto parsed = json::parse(payload, json::kRecordDepth);
    // Payloads that are malformed, empty or of an unknown type are passed over, so a single odd
    // line does not fail an answer already partly shown.
    if (!parsed || !parsed->value.is_object() || parsed->value.empty()) return false;
    const json::Value& event = parsed->value;
    auto type = event.find("type");
    if (type == event.end() || !type->is_string()) return false;
    if (*type == "text_delta") {
      auto text = event.find("text");
      if (text != event.end() && text->is_string()) emit_chat_chunk(ctx, text->get_ref<const std::string&>());
    } else if (*type == "usage") {
      // A later usage event replaces an earlier one. An event whose "usage" is not an object still
      // sets the figures, all to zero.
      if (auto u = event.find("usage"); u != event.end()) usage = claude_usage(*u);
    }
    return false;
  };
  // A read error leaves the function here, so the end event, which states success as a fixed true,
  // is emitted only after a reading without error.
  VRIX_CO_TRY_VOID(co_await read_data_lines(stream, on_payload));
  finish_claude_stream(ctx, usage, args.model);
  co_return json::Text::null();
}

struct StreamVisionChatArgs {
  std::string prompt;
  std::string image_data;
  std::string token;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::vector<ChatMessage>> messages;
  std::optional<std::uint64_t> captured_at;
  static constexpr auto fields = std::tuple{
      field("prompt", &StreamVisionChatArgs::prompt),         field("imageData", &StreamVisionChatArgs::image_data),
      field("token", &StreamVisionChatArgs::token),           field("maxTokens", &StreamVisionChatArgs::max_tokens),
      field("messages", &StreamVisionChatArgs::messages),     field("capturedAt", &StreamVisionChatArgs::captured_at)};
};

constexpr std::string_view kVisionTimedOutText = "Vision request timed out: no response from the server";

asio::awaitable<Result<json::Text>> stream_vision_chat(CommandContext& ctx, const StreamVisionChatArgs& args) {
  const ChatLimits limits = chat_limits(ctx);
  // These limits bound the whole exchange and the connecting; the waits for the head, the first
  // chunk and later chunks are passed separately below.
  http::Client client(ctx.app().state().get<http::Engine>(),
                      http::Limits{.total = limits.vision_total, .connect = limits.vision_connect});
  // Arguments that cannot be turned into a body end the command here, before any request is logged
  // or sent.
  VRIX_CO_TRY(auto body, build_vision_request(args.prompt, args.image_data, args.max_tokens, args.messages, args.captured_at));
  // The level is tested first so that the image is not described for a log line nobody writes.
  if (log::enabled(log::Level::info))
    log::info(kLogTarget, "[vision] request started structured={} image: {}", body.contains("messages"),
              describe_image_data(args.image_data));
  // With no feature given, the request carries no usage feature header, unlike both text chats.
  auto request = chat_request(account::api_base_url(ctx.app().environment()), kVisionPath, args.token, std::nullopt, body);
  // The head's limit counts from the start of sending.
  auto response = co_await client.open_detailed(std::move(request), std::chrono::steady_clock::now() + limits.vision_head);
  // A missed head deadline gets a fixed text of its own; any other failure to open passes on the
  // client's text.
  if (!response) {
    if (response.error().deadline) {
      log::warn(kLogTarget, "[vision] no response headers within the first-chunk limit");
      co_return fail(std::string(kVisionTimedOutText));
    }
    log::warn(kLogTarget, "[vision] request failed timeout={} connect={}", response.error().timeout, response.error().connect);
    co_return fail(std::move(response.error().text));
  }
  // Has to precede the next call, which moves the response away.
  log::info(kLogTarget, "[vision] response status={}", (*response)->status());
  auto read = co_await read_ai_stream(ctx, std::move(*response), std::nullopt,
                                      StreamWaits{limits.vision_first_chunk, limits.vision_idle}, limits);
  log::info(kLogTarget, "[vision] stream finished success={}", read.has_value());
  // Checked by hand rather than with the macro so that the outcome is logged for failures too.
  if (!read) co_return fail(std::move(read.error()));
  co_return json::Text::null();
}

const CommandEntry kChatCommands[] = {
    async_command<stream_chat>("stream_chat", Owner::chat),
    async_command<stream_claude_chat>("stream_claude_chat", Owner::chat),
    async_command<stream_vision_chat>("stream_vision_chat", Owner::chat),
};

}  // namespace

// The three lookups share `present`, so the total has to be read last for the test to concern it.
// Input 12 and output 30 without a total give 42, whereas a total sent as 0 stays 0.
json::Value claude_usage(const json::Value& usage) {
  std::int64_t input = 0, output = 0, total = 0;
  if (usage.is_object() && !usage.empty()) {
    bool present = false;
    input = usage_figure(usage, "input_tokens", present);
    output = usage_figure(usage, "output_tokens", present);
    total = usage_figure(usage, "total_tokens", present);
    if (!present) total = saturating_add(input, output);
  }
  json::Value out = json::Value::object();
  out["input_tokens"] = input;
  out["output_tokens"] = output;
  out["total_tokens"] = total;
  return out;
}

std::span<const CommandEntry> chat_commands() { return kChatCommands; }

}  // namespace vrix::chat
