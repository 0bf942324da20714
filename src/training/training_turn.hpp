#pragma once
// The written practice partner: up to five question-and-answer exchanges with the model playing the
// interviewer or the meeting counterpart, then a short coaching review. The caller keeps the
// conversation and sends all of it each time; each call brings one new text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "command.hpp"
#include "training/practice_request.hpp"

namespace vrix::training {

inline constexpr std::string_view kTurnInvalidRequest = "training_invalid_request";

struct Exchange {
  std::string question;
  std::string answer;
};

struct TrainingRequest {
  TrainingKind kind = TrainingKind::interview;
  std::uint8_t depth = 1;
  std::string language;
  std::string target;
  std::string context;
  std::optional<std::string> documents;
  std::vector<Exchange> exchanges;
  bool finish = false;
};
Result<TrainingRequest> deserialize_training_request(const json::Value& value, const ArgSite& site);

bool find_invalid_exchange(const std::vector<Exchange>& exchanges);
bool training_request_valid(const TrainingRequest& request);
// Five exchanges, or the caller asked to finish.
bool is_review_turn(const TrainingRequest& request);
// kind, depth, language, target, context, documents (null when not given), exchanges, finish.
std::string serialize_training_request(const TrainingRequest& request);

struct TrainingTurnReply {
  std::string text;  // trimmed
  bool review = false;
  bool operator==(const TrainingTurnReply&) const = default;
};
// The model's text as one {"text"} record, trimmed, within the turn kind's limit.
Result<TrainingTurnReply> read_training_turn(std::string_view text, bool review_turn);

CommandEntry training_turn_command();

}  // namespace vrix::training

namespace vrix {
template <>
struct ArgDecoder<training::TrainingRequest> {
  static Result<training::TrainingRequest> decode(const json::Value& v, const ArgSite& site) {
    return training::deserialize_training_request(v, site);
  }
};
}  // namespace vrix
