#pragma once
// The review of a finished spoken practice: the transcript's turns in, a structured coaching review
// out (summary, strengths, gaps, priorities, the answered questions, progress on earlier priorities).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "command.hpp"
#include "training/practice_request.hpp"

namespace vrix::training {

inline constexpr std::string_view kReviewInvalidRequest = "practice_review_invalid_request";
inline constexpr std::string_view kReviewInvalidReply = "practice_review_invalid_reply";

struct PracticeTurn {
  std::string role;  // "user" (the candidate) or "assistant" (the interviewer)
  std::string text;
};

struct PracticeReviewRequest {
  TrainingKind kind = TrainingKind::interview;
  std::string language;
  std::string target;
  std::optional<std::string> context;
  std::optional<std::string> documents;
  std::optional<std::string> company_brief;
  std::vector<PracticeTurn> turns;
  std::optional<std::vector<std::string>> previous_priorities;
};
Result<PracticeReviewRequest> deserialize_practice_review_request(const json::Value& value, const ArgSite& site);

struct ReviewQuestion {
  std::string question;
  std::string note;
  bool retry = false;
  bool operator==(const ReviewQuestion&) const = default;

  static constexpr std::string_view page_name = "ReviewQuestion";
  static constexpr auto fields = std::tuple{field("question", &ReviewQuestion::question),
                                            field("note", &ReviewQuestion::note), field("retry", &ReviewQuestion::retry)};
};

struct PracticeReview {
  std::string summary;
  std::vector<std::string> strengths;
  std::vector<std::string> gaps;
  std::vector<std::string> priorities;
  std::vector<ReviewQuestion> questions;
  std::string follow_up;
  bool operator==(const PracticeReview&) const = default;

  static constexpr std::string_view page_name = "PracticeReview";
  static constexpr auto fields = std::tuple{
      field("summary", &PracticeReview::summary),
      field("strengths", &PracticeReview::strengths),
      field("gaps", &PracticeReview::gaps),
      field("priorities", &PracticeReview::priorities),
      field("questions", &PracticeReview::questions),
      field("followUp", &PracticeReview::follow_up),
  };
};

bool has_user_turn(const std::vector<PracticeTurn>& turns);
bool find_invalid_turn(const std::vector<PracticeTurn>& turns);
bool practice_review_request_valid(const PracticeReviewRequest& request);
// kind, language, target, context, documents, companyBrief (null when not given), turns, then
// previousPriorities only when given.
std::string serialize_practice_review_request(const PracticeReviewRequest& request);
// Strict; `followUp` may be absent (then ""); lists cut to 5, 5, 3 and 8 after every entry passed.
Result<PracticeReview> read_practice_review(std::string_view text);

CommandEntry practice_review_command();

}  // namespace vrix::training

namespace vrix {
template <>
struct ArgDecoder<training::PracticeReviewRequest> {
  static Result<training::PracticeReviewRequest> decode(const json::Value& v, const ArgSite& site) {
    return training::deserialize_practice_review_request(v, site);
  }
};
}  // namespace vrix
