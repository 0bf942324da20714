/*
 * Turns a practice request into a model prompt and the model's answer into the next text.
 * Deserialising settles the shape and types; prepare_turn then checks the values, writes the user
 * message and picks the prompt, and answer_turn reads the model's text. Both derive the turn kind
 * from the request with is_review_turn, so the prompt, the length limit and the `review` flag
 * agree without any state kept between calls.
 */
#include "training/training_turn.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "training/prompts.hpp"

namespace vrix::training {

namespace {

constexpr std::size_t kMaxContext = 16'000;
constexpr std::size_t kMaxDocuments = 64'000;
constexpr std::size_t kMaxExchanges = 5;
constexpr std::size_t kMaxQuestion = 8'000;
constexpr std::size_t kMaxAnswer = 16'000;
// Needed besides the field limits, which add up to 16,000 + 64,000 + 5 × 24,000 = 200,000, and
// JSON escapes lengthen the text further. A request can therefore pass each field check and still
// be refused here.
constexpr std::size_t kMaxUserMessage = 160'000;
constexpr std::size_t kMaxQuestionTurnText = 8'000;
constexpr std::size_t kMaxReviewTurnText = 16'000;

// The order matters: deserialize_training_request reads the members by position, `f[1]` for the
// depth up to `f[7]` for `finish`. A member inserted in the middle shifts the indices there.
constexpr json::FieldSpec kRequestFields[] = {{"kind"},    {"depth"},           {"language"},  {"target"},
                                              {"context"}, {"documents", false}, {"exchanges"}, {"finish"}};
constexpr json::RecordShape kRequestShape{"struct TrainingRequest", kRequestFields};
constexpr json::FieldSpec kExchangeFields[] = {{"question"}, {"answer"}};
constexpr json::RecordShape kExchangeShape{"struct Exchange", kExchangeFields};
constexpr json::FieldSpec kContentFields[] = {{"text"}};
constexpr json::RecordShape kContentShape{"struct Content", kContentFields, /*deny_unknown=*/true};

}  // namespace

Result<TrainingRequest> deserialize_training_request(const json::Value& value, const ArgSite& site) {
  const std::string at = "/" + json::pointer_token(site.key);
  const auto f = VRIX_TRY(read_request_record(value, kRequestShape, site, at));
  TrainingRequest r;
  auto read_depth = [&]() -> Result<void> {
    auto depth = VRIX_TRY(json::read_u64(*f[1]));
    // Checked before the narrowing cast, since 257 would otherwise wrap to 1 and pass as a valid
    // depth. The narrower range of 1 to 3 is left to training_request_valid.
    if (depth > 255) return fail(fmt::format("invalid value: integer `{}`, expected u8", depth));
    r.depth = static_cast<std::uint8_t>(depth);
    return {};
  };
  VRIX_TRY(read_common_members(f, r, CommonMembers{.kind = 0, .language = 2, .target = 3}, read_depth));
  r.context = VRIX_TRY(json::read_string(*f[4]));
  VRIX_TRY(read_optional_texts({{f[5], &r.documents}}));
  // The entry's index is appended to this pointer, so the one passed for the third exchange ends
  // in `/2`.
  const std::string exchanges_at = at + field_pointer(value, "exchanges", 6);
  r.exchanges = VRIX_TRY(json::read_sequence<Exchange>(*f[6], [&](const json::Value& entry, std::size_t i) -> Result<Exchange> {
    auto e = VRIX_TRY(read_request_record(entry, kExchangeShape, site, exchanges_at + "/" + std::to_string(i)));
    auto question = VRIX_TRY(json::read_string(*e[0]));
    auto answer = VRIX_TRY(json::read_string(*e[1]));
    return Exchange{std::move(question), std::move(answer)};
  }));
  r.finish = VRIX_TRY(json::read_bool(*f[7]));
  return r;
}

// True when at least one exchange is bad, false for an empty list. Sizes are in bytes, not
// characters.
bool find_invalid_exchange(const std::vector<Exchange>& exchanges) {
  return std::ranges::any_of(exchanges, [](const Exchange& e) {
    return text::is_blank(e.question) || text::is_blank(e.answer) || e.question.size() > kMaxQuestion ||
           e.answer.size() > kMaxAnswer;
  });
}

// Finishing without an exchange is refused, as there would be nothing to review. Five exchanges
// are still accepted and lead to the review; six are not.
bool training_request_valid(const TrainingRequest& r) {
  return is_practice_language(r.language) && r.depth >= 1 && r.depth <= 3 && is_valid_target(r.target) &&
         r.context.size() <= kMaxContext && fits(r.documents, kMaxDocuments) && r.exchanges.size() <= kMaxExchanges &&
         !(r.finish && r.exchanges.empty()) && !find_invalid_exchange(r.exchanges);
}

// The equality is enough because prepare_turn has already refused longer lists. Four exchanges
// without `finish` ask for another question.
bool is_review_turn(const TrainingRequest& r) { return r.exchanges.size() == kMaxExchanges || r.finish; }

std::string serialize_training_request(const TrainingRequest& r) {
  json::Record out = write_training_kind_field(r.kind);
  out["depth"] = r.depth;
  out["language"] = r.language;
  out["target"] = r.target;
  out["context"] = r.context;
  write_optional_text(out, "documents", r.documents);
  // Made an array up front so that the first turn, which has no exchanges, sends `[]` and not
  // null.
  json::Record exchanges = json::Record::array();
  for (const auto& e : r.exchanges) {
    json::Record entry = json::Record::object();
    entry["question"] = e.question;
    entry["answer"] = e.answer;
    exchanges.push_back(std::move(entry));
  }
  out["exchanges"] = std::move(exchanges);
  out["finish"] = r.finish;
  return json::write(out);
}

Result<TrainingTurnReply> read_training_turn(std::string_view text, bool review_turn) {
  auto record = VRIX_TRY(read_reply_record(text, kContentShape, kInvalidReply));
  auto content = json::read_string(*record.fields[0]);
  if (!content) return fail(std::string(kInvalidReply));
  const std::string_view trimmed = text::trim_white_space(*content);
  // The limit applies to the trimmed text, so surrounding white space neither counts nor makes an
  // empty reply valid. The view points into `content`, hence the copy into the reply.
  const std::size_t limit = review_turn ? kMaxReviewTurnText : kMaxQuestionTurnText;
  if (trimmed.empty() || trimmed.size() > limit) return fail(std::string(kInvalidReply));
  return TrainingTurnReply{std::string(trimmed), review_turn};
}

namespace {

// Both refusals give nullopt, so an invalid field and an oversized message look alike to the
// caller. The member pointer names which time limit applies, not its value.
std::optional<PracticeAsk> prepare_turn(const TrainingRequest& request) {
  if (!training_request_valid(request)) return std::nullopt;
  std::string user_message = serialize_training_request(request);
  if (user_message.size() > kMaxUserMessage) return std::nullopt;
  return PracticeAsk{training_turn_prompt(is_review_turn(request)), std::move(user_message), &TrainingLimits::turn};
}

Result<json::Text> answer_turn(const TrainingRequest& request, std::string_view text) {
  auto turn = VRIX_TRY(read_training_turn(text, is_review_turn(request)));
  json::Record out = json::Record::object();
  out["text"] = turn.text;
  out["review"] = turn.review;
  return json::Text(out);
}

constexpr PracticeCommand<TrainingRequest> kTurn{kTurnInvalidRequest, &prepare_turn, &answer_turn};

}  // namespace

CommandEntry training_turn_command() { return async_command<run_practice_command<kTurn>>("training_turn", Owner::training); }

}  // namespace vrix::training
