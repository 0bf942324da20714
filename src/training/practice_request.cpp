/*
 * Carries a practice request to the chat service and brings back the model's text, with the
 * readers and checks the commands use on either side. ask_practice_model sends the streamed
 * request and passes the response to read_training_reply. That feeds each piece to a
 * TrainingReplyReader, which gathers lines, collects text and remembers either completion or the
 * first fault. The text can then be read strictly as a record with read_reply_record. Request
 * records go through read_request_record and read_common_members instead, which ignore unknown
 * members.
 */
#include "training/practice_request.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "account/service_api.hpp"
#include "base/text.hpp"
#include "chat/chat_api_error.hpp"
#include "chat/chat_request.hpp"

namespace vrix::training {

namespace {

// The array size must match the list: a missing entry would be an empty string, and
// is_practice_language would then accept an empty code.
constexpr std::array<std::string_view, 12> kLanguages = {"en", "fr", "de", "es", "it", "pt",
                                                        "ja", "zh", "hi", "fa", "ar", "is"};
constexpr std::string_view kModel = "gpt-4o-mini";
constexpr int kMaxCompletionTokens = 1000;
// Marks the payload lines of a server-sent event stream; handle_line skips lines without it.
constexpr std::string_view kDataField = "data:";

}  // namespace

std::string_view training_kind_name(TrainingKind kind) {
  // Whatever is not interview is written as "meeting", so a new kind needs its own branch here and
  // in deserialize_training_kind.
  return kind == TrainingKind::interview ? "interview" : "meeting";
}

Result<TrainingKind> deserialize_training_kind(std::string_view name) {
  if (name == "interview") return TrainingKind::interview;
  if (name == "meeting") return TrainingKind::meeting;
  return fail(fmt::format("unknown variant `{}`, expected `interview` or `meeting`", name));
}

Result<TrainingKind> training_kind_from_value(const json::Value& value) {
  if (value.is_string()) return deserialize_training_kind(value.get_ref<const std::string&>());
  if (value.is_object()) {
    // The size test also protects the begin() calls below from an empty object. {"interview":
    // null} is accepted, while {"interview": 1} fails on its value.
    if (value.size() != 1) return fail(std::string("invalid type: map, expected a single variant name"));
    auto kind = VRIX_TRY(deserialize_training_kind(value.begin().key()));
    if (!value.begin().value().is_null())
      return fail(json::invalid_type(value.begin().value(), "unit variant"));
    return kind;
  }
  return fail(json::invalid_type(value, "enum TrainingKind"));
}

bool is_practice_language(std::string_view code) {
  return std::ranges::find(kLanguages, code) != kLanguages.end();
}

// The limit counts bytes before trimming: 600 two-byte letters make 1,200 bytes and are refused,
// and surrounding spaces count too.
bool is_valid_target(std::string_view target) { return !text::is_blank(target) && target.size() <= kMaxTarget; }

bool fits(const std::optional<std::string>& text, std::size_t max_bytes) { return !text || text->size() <= max_bytes; }

json::Record write_training_kind_field(TrainingKind kind) {
  json::Record record = json::Record::object();
  record["kind"] = std::string(training_kind_name(kind));
  return record;
}

// The member is present even when nothing was given, so the model sees a null rather than a
// missing name.
void write_optional_text(json::Record& record, std::string_view name, const std::optional<std::string>& text) {
  if (text)
    record[std::string(name)] = *text;
  else
    record[std::string(name)] = nullptr;
}

TrainingLimits training_limits(const CommandContext& ctx) {
  return ctx.app().tuning().get<TrainingLimits>();
}

json::Value training_request_body(std::string_view system_prompt, std::string_view user_message) {
  const chat::ChatMessage messages[] = {{"system", std::string(system_prompt)}, {"user", std::string(user_message)}};
  json::Value body = json::Value::object();
  body["max_completion_tokens"] = kMaxCompletionTokens;
  body["messages"] = chat::chat_messages_to_json(messages);
  body["model"] = kModel;
  // The reply reader understands nothing but event lines, so streaming must stay on.
  body["stream"] = true;
  body["stream_options"] = json::Value{{"include_usage", true}};
  return body;
}

// The views are read while the coroutine runs, so their owners must live until it has been awaited
// to the end.
asio::awaitable<Result<std::unique_ptr<http::BodyStream>>> send_training_request(std::shared_ptr<http::Engine> http,
                                                                                std::string_view base_url, std::string_view token,
                                                                                std::string_view system_prompt,
                                                                                std::string_view user_message,
                                                                                std::chrono::milliseconds limit) {
  http::Client client(std::move(http), http::Limits{.total = limit});
  auto request = chat::chat_request(base_url, chat::kOpenAiStreamPath, token, "ask", training_request_body(system_prompt, user_message));
  // A token the header check refuses (a line break, a NUL) fails before anything is sent, like a
  // request that cannot be sent at all.
  auto response = co_await client.open(std::move(request));
  if (!response) co_return fail(std::string(kNetworkError));
  co_return std::move(*response);
}

// Returning false lets callers record the fault and stop reading in one statement.
bool TrainingReplyReader::fault(std::string_view code) {
  error_ = std::string(code);
  return false;
}

bool TrainingReplyReader::handle_line() {
  // A moved-from string has unspecified contents, so it is cleared before the next line is
  // gathered in it.
  std::string line = std::move(line_);
  line_.clear();
  // Validity is checked on whole lines, since a piece of the body may end in the middle of a
  // character.
  if (!text::is_valid_utf8(line)) return fault(kInvalidReply);
  const std::string_view trimmed = text::trim_white_space(line);
  // Blank lines, comments and other event fields are skipped without ending the reading. Trimming
  // has already removed the carriage return of a CRLF line end.
  if (trimmed.size() < kDataField.size() || !trimmed.starts_with(kDataField)) return true;
  const std::string_view payload = text::trim_white_space(trimmed.substr(kDataField.size()));
  if (payload == "[DONE]") {
    done_ = true;
    return false;
  }
  auto parsed = json::parse(payload, json::kRecordDepth);
  if (!parsed) return fault(kInvalidReply);
  const json::Value& event = parsed->value;
  // The presence of the member is enough, even with a null value.
  if (event.is_object() && event.contains("error")) return fault(kInvalidReply);
  static const json::Value::json_pointer kFinish("/choices/0/finish_reason");
  static const json::Value::json_pointer kContent("/choices/0/delta/content");
  try {
    if (event.contains(kFinish)) {
      const auto& finish = event.at(kFinish);
      // The finish is checked before this event's content is added. A null finish is passed over,
      // and "stop" does not end the reading: that takes "[DONE]".
      if (finish.is_string() && finish.get_ref<const std::string&>() != "stop") return fault(kIncompleteReply);
    }
    if (event.contains(kContent)) {
      const auto& content = event.at(kContent);
      if (content.is_string()) {
        text_ += content.get_ref<const std::string&>();
        // The bound applies to the text of all events together, so many small ones can exceed it.
        // Exactly 32,000 bytes still pass.
        if (text_.size() > kMaxReplyText) return fault(kInvalidReply);
      }
    }
  } catch (const json::Value::exception&) {
    // A pointer through a value of another shape (choices not a list) names nothing.
  }
  return true;
}

bool TrainingReplyReader::feed(std::string_view piece) {
  // Once ended, the reader stays ended, so a late piece can change neither the text nor the
  // recorded fault.
  if (done_ || error_) return false;
  while (!piece.empty()) {
    const auto lf = piece.find('\n');
    const std::string_view part = piece.substr(0, lf);
    // The length is tested before appending, so line_ never grows past 65,536 bytes even if no
    // line feed comes. The line feed itself is not counted.
    if (line_.size() + part.size() > kMaxStreamLine) return fault(kInvalidReply);
    line_.append(part);
    // The unfinished line waits in line_ for the next piece. It is handled only when its line feed
    // arrives: "data: [DO" followed by "NE]\n" is read as one line.
    if (lf == std::string_view::npos) break;
    piece.remove_prefix(lf + 1);
    if (!handle_line()) return false;
  }
  return true;
}

Result<std::string> TrainingReplyReader::finish() && {
  if (error_) return fail(std::move(*error_));
  // A body that ends without "[DONE]" is incomplete, even when text was collected. With "[DONE]"
  // and no text, the outcome is an empty string and not a fault.
  if (!done_) return fail(std::string(kIncompleteReply));
  return std::move(text_);
}

asio::awaitable<Result<std::string>> read_training_reply(http::BodyStream& response, const TrainingLimits& limits) {
  if (!response.success())
    co_return fail(co_await chat::map_chat_api_error(response, limits.error_body_bytes, limits.error_body_time));
  TrainingReplyReader reader;
  for (;;) {
    auto piece = co_await response.next();
    // A failed read drops the text gathered so far.
    if (!piece) co_return fail(std::string(kNetworkError));
    // An empty optional is the end of the body; finish() then decides whether that end came too
    // early.
    if (!*piece) break;
    if (!reader.feed(**piece)) break;
  }
  co_return std::move(reader).finish();
}

// The address and token are held by value because the sending step takes views of them. The system
// prompt is a view here as well, so the caller must keep its text alive until the answer is in.
asio::awaitable<Result<std::string>> ask_practice_model(std::shared_ptr<http::Engine> http, std::string base_url, std::string token,
                                                        std::string_view system_prompt,
                                                        std::string user_message, std::chrono::milliseconds limit,
                                                        TrainingLimits limits) {
  VRIX_CO_TRY(auto response, co_await send_training_request(std::move(http), base_url, token, system_prompt, user_message, limit));
  co_return co_await read_training_reply(*response, limits);
}

std::string field_pointer(const json::Value& root, std::string_view name, std::size_t index) {
  // For a field "target" at index 2 this gives "/target" or "/2", the form in which repeated keys
  // are looked up.
  return "/" + (root.is_object() ? json::pointer_token(name) : std::to_string(index));
}

Result<ReplyRecord> read_reply_record(std::string_view text, const json::RecordShape& shape, std::string_view code) {
  auto parsed = json::parse(text::trim_white_space(text), json::kRecordDepth);
  if (!parsed) return fail(std::string(code));
  // The document moves to its final owner before the fields are read, since they point into it.
  // They are usable only as long as that ReplyRecord lives.
  ReplyRecord out{std::move(*parsed), {}};
  auto again = json::read_record(out.parsed.value, shape, out.parsed.repeated_keys_at(""));
  if (!again) return fail(std::string(code));
  out.fields = std::move(*again);
  return out;
}

// The pointer must be the place of the value within the parsed document; with another one,
// repeated keys of the wrong object would be consulted.
Result<std::vector<const json::Value*>> read_nested_record(const json::Value& value, const json::RecordShape& shape,
                                                           const json::Parsed& parsed, const std::string& pointer) {
  return json::read_record(value, shape, parsed.repeated_keys_at(pointer));
}

bool is_valid_reply_text(std::string_view text, std::size_t max_bytes) {
  return !text::is_blank(text) && text.size() <= max_bytes;
}

Result<std::vector<const json::Value*>> read_request_record(const json::Value& value, const json::RecordShape& shape,
                                                            const ArgSite& site, const std::string& pointer) {
  std::vector<std::string> repeated;
  // Without the surrounding arguments there is no record of repeated keys, and the list stays
  // empty.
  if (site.arguments) repeated = site.arguments->repeated_keys_at(pointer);
  return json::read_record(value, shape, repeated);
}

Result<std::optional<std::string>> read_optional_text(const json::Value* value) {
  // A null pointer means the member was absent, a JSON null that it was sent empty; both give
  // nothing.
  if (!value || value->is_null()) return std::optional<std::string>{};
  return std::optional<std::string>(VRIX_TRY(json::read_string(*value)));
}

Result<void> read_optional_texts(
    std::initializer_list<std::pair<const json::Value*, std::optional<std::string>*>> members) {
  // Slots filled before a fault keep their values, so the target is to be used only after success.
  for (auto [member, slot] : members) {
    *slot = VRIX_TRY(read_optional_text(member));
  }
  return {};
}

Result<CommonRequest> read_common_members(const std::vector<const json::Value*>& fields, CommonMembers at,
                                          const std::function<Result<void>()>& between) {
  CommonRequest out;
  // The three places are dereferenced directly, so the record's shape must mark these members as
  // required.
  out.kind = VRIX_TRY(training_kind_from_value(*fields[at.kind]));
  // The hook runs after the kind and before the language: if both its member and the language are
  // faulty, its fault is the one returned.
  if (between) VRIX_TRY(between());
  out.language = VRIX_TRY(json::read_string(*fields[at.language]));
  out.target = VRIX_TRY(json::read_string(*fields[at.target]));
  return out;
}

// This finds out only whether a token was given; whether it is accepted shows in the service's
// reply.
bool is_signed_in(std::string_view token) { return !text::is_blank(token); }

}  // namespace vrix::training
