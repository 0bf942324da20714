/*
 * Sends a finished practice transcript to the model and reads a structured review back. The page's
 * arguments are decoded into a request, checked against the size limits and serialized as the user
 * message that goes with the review prompt. The reply is read strictly: a bad field gives one
 * fixed error code instead of a partial review. Both readers address members by their position in
 * the field tables, so tables and indexes must change together. A constant descriptor hands the
 * prepare and answer steps to the shared command runner.
 */
#include "training/practice_review.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "training/prompts.hpp"

namespace vrix::training {

namespace {

constexpr std::size_t kMaxContext = 8'000;
constexpr std::size_t kMaxDocuments = 20'000;
constexpr std::size_t kMaxCompanyBrief = 8'000;
constexpr std::size_t kMinTurns = 2;
constexpr std::size_t kMaxTurns = 80;
constexpr std::size_t kMaxTurnText = 8'000;
// Limit for the turns' texts added up, in bytes as std::string counts them: ten turns of 8,000 use
// it up, while 80 turns fit if they average 1,000.
constexpr std::size_t kMaxTurnsText = 80'000;
constexpr std::size_t kMaxPriorities = 5;
constexpr std::size_t kMaxEntry = 1'200;

// The order carries meaning: f[3] is context, f[6] turns, f[7] previousPriorities. An entry
// inserted in the middle would shift the later indexes without a compile error.
constexpr json::FieldSpec kRequestFields[] = {{"kind"},          {"language"},          {"target"},
                                              {"context", false}, {"documents", false}, {"companyBrief", false},
                                              {"turns"},          {"previousPriorities", false}};
constexpr json::RecordShape kRequestShape{"struct PracticeReviewRequest", kRequestFields};
constexpr json::FieldSpec kTurnFields[] = {{"role"}, {"text"}};
constexpr json::RecordShape kTurnShape{"struct PracticeTurn", kTurnFields};

constexpr json::FieldSpec kReviewFields[] = {{"summary"},  {"strengths"}, {"gaps"},
                                             {"priorities"}, {"questions"}, {"followUp", false}};
constexpr json::RecordShape kReviewShape{"struct PracticeReview", kReviewFields, /*deny_unknown=*/true};
constexpr json::FieldSpec kQuestionFields[] = {{"question"}, {"note"}, {"retry"}};
constexpr json::RecordShape kQuestionShape{"struct ReviewQuestion", kQuestionFields, /*deny_unknown=*/true};

// Dereferences without a test, so an optional member needs its null pointer check first, as
// followUp gets.
Result<std::string> string_field(const json::Value* v) { return json::read_string(*v); }

}  // namespace

Result<PracticeReviewRequest> deserialize_practice_review_request(const json::Value& value, const ArgSite& site) {
  const std::string at = "/" + json::pointer_token(site.key);
  const auto f = VRIX_TRY(read_request_record(value, kRequestShape, site, at));
  PracticeReviewRequest r;
  VRIX_TRY(read_common_members(f, r));
  VRIX_TRY(read_optional_texts({{f[3], &r.context}, {f[4], &r.documents}, {f[5], &r.company_brief}}));
  const std::string turns_at = at + field_pointer(value, "turns", 6);
  r.turns = VRIX_TRY(json::read_sequence<PracticeTurn>(*f[6], [&](const json::Value& entry, std::size_t i) -> Result<PracticeTurn> {
    auto turn = VRIX_TRY(read_request_record(entry, kTurnShape, site, turns_at + "/" + std::to_string(i)));
    auto role = VRIX_TRY(string_field(turn[0]));
    auto text = VRIX_TRY(string_field(turn[1]));
    return PracticeTurn{std::move(role), std::move(text)};
  }));
  // A missing member and a JSON null both leave the optional empty, while an empty array gives a
  // present but empty list, which is serialized again.
  if (f[7] && !f[7]->is_null())
    r.previous_priorities =
        VRIX_TRY(json::read_sequence<std::string>(*f[7], [](const json::Value& e, std::size_t) { return json::read_string(e); }));
  return r;
}

bool has_user_turn(const std::vector<PracticeTurn>& turns) {
  return std::ranges::any_of(turns, [](const PracticeTurn& t) { return t.role == "user"; });
}

// True when at least one turn breaks a rule, so the validator negates it. Roles are compared
// exactly: "User" is invalid. An empty list gives false.
bool find_invalid_turn(const std::vector<PracticeTurn>& turns) {
  return std::ranges::any_of(turns, [](const PracticeTurn& t) {
    return (t.role != "user" && t.role != "assistant") || text::is_blank(t.text) || t.text.size() > kMaxTurnText;
  });
}

bool practice_review_request_valid(const PracticeReviewRequest& r) {
  if (!is_practice_language(r.language) || !is_valid_target(r.target)) return false;
  if (!fits(r.context, kMaxContext) || !fits(r.documents, kMaxDocuments) || !fits(r.company_brief, kMaxCompanyBrief))
    return false;
  if (r.turns.size() < kMinTurns || r.turns.size() > kMaxTurns) return false;
  if (r.previous_priorities) {
    if (r.previous_priorities->size() > kMaxPriorities) return false;
    if (std::ranges::any_of(*r.previous_priorities, [](const std::string& p) { return p.size() > kMaxEntry; })) return false;
  }
  // Turns can pass one by one and still be too much together: 11 turns of 8,000 bytes make 88,000,
  // which is over 80,000.
  std::size_t total = 0;
  for (const auto& t : r.turns) total += t.text.size();
  if (total > kMaxTurnsText) return false;
  return has_user_turn(r.turns) && !find_invalid_turn(r.turns);
}

std::string serialize_practice_review_request(const PracticeReviewRequest& r) {
  json::Record out = write_training_kind_field(r.kind);
  out["language"] = r.language;
  out["target"] = r.target;
  write_optional_text(out, "context", r.context);
  write_optional_text(out, "documents", r.documents);
  write_optional_text(out, "companyBrief", r.company_brief);
  json::Record turns = json::Record::array();
  for (const auto& t : r.turns) {
    json::Record turn = json::Record::object();
    turn["role"] = t.role;
    turn["text"] = t.text;
    turns.push_back(std::move(turn));
  }
  out["turns"] = std::move(turns);
  // Left out rather than written as null, because the prompt makes followUp depend on whether the
  // data has this member.
  if (r.previous_priorities) out["previousPriorities"] = *r.previous_priorities;
  return json::write(out);
}

Result<PracticeReview> read_practice_review(std::string_view text) {
  const auto record = VRIX_TRY(read_reply_record(text, kReviewShape, kReviewInvalidReply));
  const auto& f = record.fields;
  // Replaces the detailed error of a field reader, so callers see one code whichever field was
  // refused.
  auto invalid = [] { return fail(std::string(kReviewInvalidReply)); };
  auto entry_ok = [](std::string_view t) { return is_valid_reply_text(t, kMaxEntry); };

  PracticeReview review;
  auto summary = string_field(f[0]);
  if (!summary || !entry_ok(*summary)) return invalid();
  review.summary = std::move(*summary);
  for (auto [index, slot] : {std::pair{std::size_t{1}, &review.strengths}, std::pair{std::size_t{2}, &review.gaps},
                             std::pair{std::size_t{3}, &review.priorities}}) {
    auto list = read_reply_texts(*f[index], entry_ok);
    if (!list) return invalid();
    *slot = std::move(*list);
  }
  const std::string questions_at = field_pointer(record.parsed.value, "questions", 4);
  auto questions =
      json::read_sequence<ReviewQuestion>(*f[4], [&](const json::Value& entry, std::size_t i) -> Result<ReviewQuestion> {
        // A failure here leaves only the lambda; the check of the whole list below turns it into
        // the reply's error code.
        const auto q = VRIX_TRY(read_nested_record(entry, kQuestionShape, record.parsed, questions_at + "/" + std::to_string(i)));
        auto question = string_field(q[0]);
        auto note = string_field(q[1]);
        auto retry = json::read_bool(*q[2]);
        if (!question || !note || !retry || text::is_blank(*question) || !entry_ok(*note))
          return fail(std::string("refused question"));
        return ReviewQuestion{std::move(*question), std::move(*note), *retry};
      });
  if (!questions) return invalid();
  review.questions = std::move(*questions);
  // Absent leaves the empty default. When present, only type and length are checked, since the
  // prompt asks for an empty string when there are no earlier priorities.
  if (f[5]) {
    auto follow_up = string_field(f[5]);
    if (!follow_up || follow_up->size() > kMaxEntry) return invalid();
    review.follow_up = std::move(*follow_up);
  }
  // Cutting comes last, so a malformed ninth question still refuses the reply, while nine good
  // ones become eight. The prompt asks for at most 3, 3, 3 and 6, so a small overrun survives in
  // the lists other than priorities.
  keep_first(review.strengths, 5);
  keep_first(review.gaps, 5);
  keep_first(review.priorities, 3);
  keep_first(review.questions, 8);
  return review;
}

namespace {

// An empty result means the request broke a limit, and no message is built. The member pointer
// selects the review's own entry in TrainingLimits.
std::optional<PracticeAsk> prepare_review(const PracticeReviewRequest& request) {
  if (!practice_review_request_valid(request)) return std::nullopt;
  return PracticeAsk{std::string(practice_review_prompt()), serialize_practice_review_request(request),
                     &TrainingLimits::review};
}

Result<json::Text> answer_review(const PracticeReviewRequest&, std::string_view text) {
  return record_text(VRIX_TRY(read_practice_review(text)));
}

// Must stay a compile-time constant, because the command below takes it as a template argument.
constexpr PracticeCommand<PracticeReviewRequest> kReview{kReviewInvalidRequest, &prepare_review, &answer_review};

}  // namespace

CommandEntry practice_review_command() {
  return async_command<run_practice_command<kReview>>("practice_review", Owner::training).returning<PracticeReview>();
}

}  // namespace vrix::training
