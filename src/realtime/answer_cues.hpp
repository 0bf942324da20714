#pragma once
// Speaking cues: two to five short verbatim excerpts of an answer that the user can glance at while
// talking, and the strict `Answer` object of the question-detection stream that carries candidates.
//
// The realtime model writes its cues after the complete answer, before the follow-up block, as
//   "\n<vrix_cues>["excerpt", …]</vrix_cues>"
// on a line of its own, outside any fenced code. Call order for a realtime answer (see
// follow_up_suggestions.hpp for the two modes):
//
//   auto follow = parse_follow_up_suggestions(raw, mode);
//   auto cues = parse_answer_cues(follow.visible, mode);
//   // cues.visible is the answer to show; follow.suggestions and cues.cues count in final mode only
//
// `read_answer_blocks` does exactly that in one call. Everything here is pure and total on any byte
// string (never an exception); safe on any thread and under any lock.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "realtime/follow_up_suggestions.hpp"

namespace vrix::realtime {

struct CueParse {
  std::string visible;            // the text without the cue block (a prefix of the input)
  std::vector<std::string> cues;  // at most 5; always empty in streaming mode
};

// The visible text and the cues chosen from the block's candidates by `select_answer_cues`. A cue
// block is a line beginning at its first byte with "<vrix_cues>", not the first line of the text and
// not inside fenced code. Without one, a trailing beginning of "\n<vrix_cues>" (also a lone trailing
// line feed) is hidden unless a fence is still open. A malformed block gives no cues but is still cut.
CueParse parse_answer_cues(std::string_view text, AnswerParse mode);

// The candidates that occur verbatim, in order and without overlap, in the answer's own part: before
// "[TRANSLATED_QUESTION]" and, when present, after "[ORIGINAL_ANSWER]". Each is trimmed; empty ones,
// ones over 160 characters, ones holding "<", ">", a line feed or a carriage return, and repeats are
// skipped. At most 5, in the order accepted.
std::vector<std::string> select_answer_cues(std::string_view answer, const std::vector<std::string>& candidates);

// Both blocks read off a request's raw answer text.
struct AnswerBlocks {
  std::string visible;
  std::vector<Suggestion> suggestions;
  std::vector<std::string> cues;
};
AnswerBlocks read_answer_blocks(std::string_view raw, AnswerParse mode);

// The answer object inside the `content` string of a question-detection response.
struct Answer {
  std::optional<std::string> question;  // the question found in the turn, untrimmed
  std::optional<std::string> answer;    // absent: the turn holds nothing to answer
  std::vector<std::string> cues;        // the string elements of `cues` when it is an array
};

// Decodes the content text strictly: one JSON object holding `answer`, no key but `question`,
// `answer` and `cues`, none twice; `question` a non-blank string of at most 1,500 UTF-16 units or
// null, `answer` a non-blank string of at most 24,000 units or null, and when `question` is given
// both null or both strings. Any breach refuses the whole object with a short description.
Result<Answer> decode_answer(std::string_view content);

// The rules that tell the realtime model how to write the cue block; sent with every answer request.
extern const std::string_view kCueRules;

}  // namespace vrix::realtime
