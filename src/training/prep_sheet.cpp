/*
 * Builds a preparation sheet from the user's target and background material. A request is decoded,
 * checked against its limits and serialized as the user message for the sheet prompt; the model's
 * answer is then read field by field into a sheet. Reading is all or nothing: one refused entry
 * refuses the reply, and long lists are shortened only after they have passed. The field tables
 * fix the positions that both readers use.
 */
#include "training/prep_sheet.hpp"

#include "base/text.hpp"
#include "training/prompts.hpp"

namespace vrix::training {

namespace {

constexpr std::size_t kMaxContext = 8'000;
constexpr std::size_t kMaxDocuments = 20'000;
constexpr std::size_t kMaxCompanyBrief = 8'000;
// Applies to the overview, the plain list entries and each story's pitch.
constexpr std::size_t kMaxEntry = 900;

constexpr json::FieldSpec kRequestFields[] = {{"kind"},
                                              {"language"},
                                              {"target"},
                                              {"context", false},
                                              {"documents", false},
                                              {"companyBrief", false}};
constexpr json::RecordShape kRequestShape{"struct PrepSheetRequest", kRequestFields};

// Positions matter: stories is 3, between the plain string lists at 1, 2 and 4, which is why the
// list loop below skips that index.
constexpr json::FieldSpec kSheetFields[] = {
    {"overview"}, {"likelyQuestions"}, {"questionsToAsk"}, {"stories"}, {"watchOuts"}};
constexpr json::RecordShape kSheetShape{"struct PrepSheet", kSheetFields, /*deny_unknown=*/true};
constexpr json::FieldSpec kStoryFields[] = {{"title"}, {"pitch"}};
constexpr json::RecordShape kStoryShape{"struct PrepStory", kStoryFields, /*deny_unknown=*/true};

}  // namespace

Result<PrepSheetRequest> deserialize_prep_sheet_request(const json::Value& value, const ArgSite& site) {
  const auto f = VRIX_TRY(read_request_record(value, kRequestShape, site, "/" + json::pointer_token(site.key)));
  PrepSheetRequest r;
  VRIX_TRY(read_common_members(f, r));
  VRIX_TRY(read_optional_texts({{f[3], &r.context}, {f[4], &r.documents}, {f[5], &r.company_brief}}));
  return r;
}

// The kind needs no test here, being an enum rather than free text. The first failing check ends
// the chain.
bool prep_sheet_request_valid(const PrepSheetRequest& r) {
  return is_practice_language(r.language) && is_valid_target(r.target) && fits(r.context, kMaxContext) &&
         fits(r.documents, kMaxDocuments) && fits(r.company_brief, kMaxCompanyBrief);
}

std::string serialize_prep_sheet_request(const PrepSheetRequest& r) {
  json::Record out = write_training_kind_field(r.kind);
  out["language"] = r.language;
  out["target"] = r.target;
  write_optional_text(out, "context", r.context);
  write_optional_text(out, "documents", r.documents);
  write_optional_text(out, "companyBrief", r.company_brief);
  return json::write(out);
}

Result<PrepSheet> read_prep_sheet(std::string_view text) {
  const auto record = VRIX_TRY(read_reply_record(text, kSheetShape, kPrepInvalidReply));
  const auto& f = record.fields;
  const json::Value& root = record.parsed.value;
  // Hides which field failed: every refusal after the record itself has been read gives the same
  // code.
  auto invalid = [] { return fail(std::string(kPrepInvalidReply)); };
  auto entry_ok = [](std::string_view t) { return is_valid_reply_text(t, kMaxEntry); };

  PrepSheet sheet;
  auto overview = json::read_string(*f[0]);
  if (!overview || !entry_ok(*overview)) return invalid();
  sheet.overview = std::move(*overview);
  // The three lists of plain strings share one path. The indexes are int here, hence the cast;
  // stories has another element type and is read separately.
  for (auto [index, slot] : {std::pair{1, &sheet.likely_questions}, std::pair{2, &sheet.questions_to_ask},
                             std::pair{4, &sheet.watch_outs}}) {
    auto list = read_reply_texts(*f[static_cast<std::size_t>(index)], entry_ok);
    if (!list) return invalid();
    *slot = std::move(*list);
  }
  const std::string stories_at = field_pointer(root, "stories", 3);
  auto stories = json::read_sequence<PrepStory>(*f[3], [&](const json::Value& entry, std::size_t i) -> Result<PrepStory> {
    const auto story = VRIX_TRY(read_nested_record(entry, kStoryShape, record.parsed, stories_at + "/" + std::to_string(i)));
    auto title = json::read_string(*story[0]);
    auto pitch = json::read_string(*story[1]);
    // This message does not leave the function, because the check of the list below replaces it
    // with the invalid-reply code. The title must not be blank; the pitch must also pass the entry
    // check.
    if (!title || !pitch || text::is_blank(*title) || !entry_ok(*pitch)) return fail(std::string("refused story"));
    return PrepStory{std::move(*title), std::move(*pitch)};
  });
  if (!stories) return invalid();
  sheet.stories = std::move(*stories);

  // These caps sit above the 6, 4, 3 and 3 the prompt asks for, so a slight overrun is kept: seven
  // likely questions stay, ten become the first eight.
  keep_first(sheet.likely_questions, 8);
  keep_first(sheet.questions_to_ask, 6);
  keep_first(sheet.stories, 4);
  keep_first(sheet.watch_outs, 4);
  return sheet;
}

namespace {

// Validation comes before serialization, so an oversized request yields no message at all.
std::optional<PracticeAsk> prepare_prep_sheet(const PrepSheetRequest& request) {
  if (!prep_sheet_request_valid(request)) return std::nullopt;
  return PracticeAsk{std::string(prep_sheet_prompt()), serialize_prep_sheet_request(request), &TrainingLimits::prep_sheet};
}

// The request is unused but belongs to the signature that the descriptor below expects.
Result<json::Text> answer_prep_sheet(const PrepSheetRequest&, std::string_view text) {
  return record_text(VRIX_TRY(read_prep_sheet(text)));
}

constexpr PracticeCommand<PrepSheetRequest> kPrepSheet{kPrepInvalidRequest, &prepare_prep_sheet, &answer_prep_sheet};

}  // namespace

CommandEntry practice_prep_sheet_command() {
  return async_command<run_practice_command<kPrepSheet>>("practice_prep_sheet", Owner::training).returning<PrepSheet>();
}

}  // namespace vrix::training
