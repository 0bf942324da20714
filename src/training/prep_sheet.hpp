#pragma once
// The preparation sheet: a short brief written before an interview or a meeting (what to know, the
// likely questions, questions to ask, the user's own stories, points to watch), read strictly from
// the model's answer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "command.hpp"
#include "training/practice_request.hpp"

namespace vrix::training {

inline constexpr std::string_view kPrepInvalidRequest = "practice_prep_invalid_request";
inline constexpr std::string_view kPrepInvalidReply = "practice_prep_invalid_reply";

struct PrepSheetRequest {
  TrainingKind kind = TrainingKind::interview;
  std::string language;
  std::string target;
  std::optional<std::string> context;
  std::optional<std::string> documents;
  std::optional<std::string> company_brief;
};
Result<PrepSheetRequest> deserialize_prep_sheet_request(const json::Value& value, const ArgSite& site);

struct PrepStory {
  std::string title;
  std::string pitch;
  bool operator==(const PrepStory&) const = default;

  static constexpr std::string_view page_name = "PrepStory";
  static constexpr auto fields = std::tuple{field("title", &PrepStory::title), field("pitch", &PrepStory::pitch)};
};

struct PrepSheet {
  std::string overview;
  std::vector<std::string> likely_questions;
  std::vector<std::string> questions_to_ask;
  std::vector<PrepStory> stories;
  std::vector<std::string> watch_outs;
  bool operator==(const PrepSheet&) const = default;

  static constexpr std::string_view page_name = "PrepSheet";
  static constexpr auto fields = std::tuple{
      field("overview", &PrepSheet::overview),
      field("likelyQuestions", &PrepSheet::likely_questions),
      field("questionsToAsk", &PrepSheet::questions_to_ask),
      field("stories", &PrepSheet::stories),
      field("watchOuts", &PrepSheet::watch_outs),
  };
};

// True when every member is within its limits.
bool prep_sheet_request_valid(const PrepSheetRequest& request);
// The user message: kind, language, target, context, documents, companyBrief (null when not given).
std::string serialize_prep_sheet_request(const PrepSheetRequest& request);
// The model's text as a sheet: strict, every entry checked, the lists then cut to 8, 6, 4 and 4.
Result<PrepSheet> read_prep_sheet(std::string_view text);

CommandEntry practice_prep_sheet_command();

}  // namespace vrix::training

namespace vrix {
template <>
struct ArgDecoder<training::PrepSheetRequest> {
  static Result<training::PrepSheetRequest> decode(const json::Value& v, const ArgSite& site) {
    return training::deserialize_prep_sheet_request(v, site);
  }
};
}  // namespace vrix
