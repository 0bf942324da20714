#pragma once
// What the three AI-backed practice commands share: the session token check, the practice kind and
// language, the `target` rule, the one streamed chat request they send, the reading of its stream
// into the model's text, and the strict reading of that text as the command's reply record.
//
// Every failure is one short code the Practice page knows; a refused request answers the service's
// own error text instead.
#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "account/service_api.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/result.hpp"
#include "command.hpp"
#include "base/async/asio.hpp"

namespace vrix::training {

inline constexpr std::string_view kNotAuthenticated = "training_not_authenticated";
inline constexpr std::string_view kNetworkError = "training_network_error";
inline constexpr std::string_view kIncompleteReply = "training_incomplete_reply";
inline constexpr std::string_view kInvalidReply = "training_invalid_reply";

inline constexpr std::size_t kMaxStreamLine = 65'536;
inline constexpr std::size_t kMaxReplyText = 32'000;
inline constexpr std::size_t kMaxTarget = 1'000;

enum class TrainingKind { interview, meeting };

std::string_view training_kind_name(TrainingKind kind);
// "interview" or "meeting", exactly; another name gives the reader's unknown-variant text.
Result<TrainingKind> deserialize_training_kind(std::string_view name);
// The string form, or an object whose only member is one of the two names with the value null.
Result<TrainingKind> training_kind_from_value(const json::Value& value);

// One of the twelve codes, byte for byte: no trimming, no case folding, no region.
bool is_practice_language(std::string_view code);
// Not blank, at most 1,000 bytes as received.
bool is_valid_target(std::string_view target);
// At most `max_bytes` bytes as received (absent counts as fitting).
bool fits(const std::optional<std::string>& text, std::size_t max_bytes);

// The user message of a practice request starts with its kind: {"kind": "interview", …}. The
// writers add their members after it, in their record's order.
json::Record write_training_kind_field(TrainingKind kind);
// A member written as the text or, when not given, null.
void write_optional_text(json::Record& record, std::string_view name, const std::optional<std::string>& text);

// The overall time limits of the practice commands (connecting, sending and reading to the end).
// Tests register a record of their own in the state registry to shorten them.
struct TrainingLimits {
  std::chrono::milliseconds prep_sheet{90'000};
  std::chrono::milliseconds review{90'000};
  std::chrono::milliseconds turn{60'000};
  std::chrono::milliseconds research{60'000};
  // How long a training-speech session is given to end once told to stop.
  std::chrono::milliseconds speech_stop{5'000};
  // Reading the body of a refused request for its error text.
  std::chrono::milliseconds error_body_time{10'000};
  std::size_t error_body_bytes = 64 * 1024;
};
TrainingLimits training_limits(const CommandContext& ctx);

// The chat request's body: {max_completion_tokens, messages: [system, user], model, stream,
// stream_options}, keys sorted.
json::Value training_request_body(std::string_view system_prompt, std::string_view user_message);

// The exchanges with the service below run on the runtime and await the network; they hold no lock.
// Sends the request through `http` with its own client bounded by `limit` in all;
// "training_network_error" when no reply arrives.
asio::awaitable<Result<std::unique_ptr<http::BodyStream>>> send_training_request(std::shared_ptr<http::Engine> http,
                                                                                std::string_view base_url, std::string_view token,
                                                                                std::string_view system_prompt,
                                                                                std::string_view user_message,
                                                                                std::chrono::milliseconds limit);

// The model's text out of a completion stream, read byte by byte: lines of at most 64 KiB, data
// lines only, "[DONE]" ending the reading, an "error" member or a finish other than "stop" ending it
// with a fault, at most 32,000 bytes of text. Bytes after "[DONE]" are never looked at.
class TrainingReplyReader {
 public:
  // Feeds one piece of the body. False once the reading has ended (done or failed): read no more.
  bool feed(std::string_view piece);
  // The outcome once the body ended or the reading stopped.
  Result<std::string> finish() &&;

 private:
  bool handle_line();
  bool fault(std::string_view code);
  std::string line_;
  std::string text_;
  bool done_ = false;
  std::optional<std::string> error_;
};

// A refused status gives the service's error text; a body that cannot be read, "training_network_error".
asio::awaitable<Result<std::string>> read_training_reply(http::BodyStream& response, const TrainingLimits& limits);

// The whole exchange of a practice command once its request passed its checks: the request sent
// to the service at `base_url`
// within `limit`, its reply read into the model's text.
asio::awaitable<Result<std::string>> ask_practice_model(std::shared_ptr<http::Engine> http, std::string base_url, std::string token,
                                                        std::string_view system_prompt,
                                                        std::string user_message, std::chrono::milliseconds limit,
                                                        TrainingLimits limits);

// The pointer of a reply field: "/name" in the object form, "/index" in the array form.
std::string field_pointer(const json::Value& root, std::string_view name, std::size_t index);

// The model's text read as one reply record: trimmed, exactly one JSON value nested at most 128
// deep, an object of the record's members (others refused) or an array of their values. Each
// field's value in declared order, nullptr where an optional one is absent; any fault is `code`.
struct ReplyRecord {
  json::Parsed parsed;
  std::vector<const json::Value*> fields;
};
Result<ReplyRecord> read_reply_record(std::string_view text, const json::RecordShape& shape, std::string_view code);

// A nested record of a reply (a story, a question), strictly.
Result<std::vector<const json::Value*>> read_nested_record(const json::Value& value, const json::RecordShape& shape,
                                                           const json::Parsed& parsed, const std::string& pointer);

// A list of texts in a reply: every entry a string; `valid` holds for each (before truncation).
template <class Valid>
Result<std::vector<std::string>> read_reply_texts(const json::Value& value, Valid valid) {
  return json::read_sequence<std::string>(value, [&](const json::Value& entry, std::size_t) -> Result<std::string> {
    auto text = VRIX_TRY(json::read_string(entry));
    if (!valid(text)) return fail(std::string("refused entry"));
    return text;
  });
}

// A reply's list cut to its first `count` entries, in the model's order.
template <class T>
void keep_first(std::vector<T>& list, std::size_t count) {
  if (list.size() > count) list.resize(count);
}

// Not blank and at most `max_bytes` bytes.
bool is_valid_reply_text(std::string_view text, std::size_t max_bytes);

// The request argument of a practice command read by the request-record rules: exact names, other
// members ignored, a repeated or missing required member refused, the array form accepted.
Result<std::vector<const json::Value*>> read_request_record(const json::Value& value, const json::RecordShape& shape,
                                                            const ArgSite& site, const std::string& pointer);
// An optional text member: absent or null is not given.
Result<std::optional<std::string>> read_optional_text(const json::Value* value);
// Several optional text members, each into its slot; the first fault ends the reading.
Result<void> read_optional_texts(
    std::initializer_list<std::pair<const json::Value*, std::optional<std::string>*>> members);

// What every practice request holds: `kind`, `language` and `target`, found at these places of its
// record. Members between `kind` and `language` (the written practice partner's `depth`) are read by
// the caller's `between`, so the first faulty member in record order is the one reported.
struct CommonMembers {
  std::size_t kind = 0;
  std::size_t language = 1;
  std::size_t target = 2;
};
struct CommonRequest {
  TrainingKind kind = TrainingKind::interview;
  std::string language;
  std::string target;
};
Result<CommonRequest> read_common_members(const std::vector<const json::Value*>& fields, CommonMembers at = {},
                                          const std::function<Result<void>()>& between = {});
template <class Request>
Result<void> read_common_members(const std::vector<const json::Value*>& fields, Request& request, CommonMembers at = {},
                                 const std::function<Result<void>()>& between = {}) {
  auto common = VRIX_TRY(read_common_members(fields, at, between));
  request.kind = common.kind;
  request.language = std::move(common.language);
  request.target = std::move(common.target);
  return {};
}

// The exchange a practice command asks of the model once its request passed its own checks.
struct PracticeAsk {
  std::string system_prompt;
  std::string user_message;
  // Which of the limits bounds the exchange.
  std::chrono::milliseconds TrainingLimits::*limit;
};

// One model-backed practice command: its refusal code, its request's checks with the exchange they
// lead to (none when refused), and the reading of the model's text into its answer.
template <class Request>
struct PracticeCommand {
  using RequestType = Request;
  std::string_view invalid_request;
  std::optional<PracticeAsk> (*prepare)(const Request&);
  Result<json::Text> (*answer)(const Request&, std::string_view text);
};

template <class Request>
struct PracticeArgs {
  Request request;
  std::string token;
  static constexpr auto fields =
      std::tuple{field("request", &PracticeArgs::request), field("token", &PracticeArgs::token)};
};

// The token check ("training_not_authenticated" for a blank one) shared with company research.
bool is_signed_in(std::string_view token);

// The path every model-backed practice command takes: the token, the request's checks, the one
// streamed request, the reply read into the command's answer.
template <const auto& Command>
asio::awaitable<Result<json::Text>> run_practice_command(
    CommandContext& ctx, const PracticeArgs<typename std::remove_cvref_t<decltype(Command)>::RequestType>& args) {
  if (!is_signed_in(args.token)) co_return fail(std::string(kNotAuthenticated));
  auto ask = Command.prepare(args.request);
  if (!ask) co_return fail(std::string(Command.invalid_request));
  const TrainingLimits limits = training_limits(ctx);
  VRIX_CO_TRY(auto reply, co_await ask_practice_model(ctx.app().state().get<http::Engine>(), account::api_base_url(ctx.app().environment()),
                                                      args.token, ask->system_prompt,
                                                      std::move(ask->user_message), limits.*(ask->limit), limits));
  co_return Command.answer(args.request, reply);
}

}  // namespace vrix::training

namespace vrix {

template <>
struct ArgDecoder<training::TrainingKind> {
  static constexpr std::string_view page_type = "\"interview\" | \"meeting\"";
  static Result<training::TrainingKind> decode(const json::Value& v, const ArgSite&) {
    return training::training_kind_from_value(v);
  }
};

}  // namespace vrix
