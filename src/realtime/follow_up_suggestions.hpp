#pragma once
// Follow-up suggestions: the buttons under an answer that ask for a continuation of it.
//
// The realtime model writes them after its complete answer as one tagged block,
//   "\n<vrix_followups>[{"label": "…", "instruction": "…"}, …]</vrix_followups>"
// (the cue block of answer_cues.hpp comes before it). A request's raw answer goes first through
// `parse_follow_up_suggestions`, then its visible text through `parse_answer_cues`, in the same mode:
//
//   - `AnswerParse::streaming`, for every appended fragment while the answer still arrives: the block
//     is cut off the visible text but not read, and a block that has only begun (a trailing line feed,
//     "\n<vrix_foll") is hidden, so the window never shows a half tag;
//   - `AnswerParse::final`, once the generation completed: the block is cut off and read.
//
// Pure functions of their arguments, total on any byte string (never an exception); safe on any
// thread and under any lock.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "record_fields.hpp"

namespace vrix::realtime {

enum class AnswerParse { streaming, final };

// One follow-up proposal. Both members are trimmed and never empty once accepted.
struct Suggestion {
  std::string label;        // short button text, at most 80 characters
  std::string instruction;  // the request to continue the answer, at most 1,000 characters
  bool operator==(const Suggestion&) const = default;

  static constexpr std::string_view page_name = "Suggestion";
  static constexpr auto fields =
      std::tuple{field("label", &Suggestion::label), field("instruction", &Suggestion::instruction)};
};

struct FollowUpParse {
  std::string visible;                  // the answer without the block (a prefix of the input)
  std::vector<Suggestion> suggestions;  // at most 3; always empty in streaming mode
};

// The visible text and the accepted suggestions. A block that is malformed (no closing tag, a payload
// over 8,192 bytes, anything but one array of exact {label, instruction} objects or two-string
// arrays) gives no suggestions, but is still cut off the visible text.
FollowUpParse parse_follow_up_suggestions(std::string_view text, AnswerParse mode);

// The rules that tell the realtime model how to write the block; sent with every answer request.
extern const std::string_view kFollowUpRules;

// What the follow-up and cue blocks share.
namespace detail {
// Length of the longest proper prefix of `marker` that ends `text` (0 when none does).
std::size_t trailing_partial(std::string_view text, std::string_view marker);

// The JSON value of a block's payload (the text after its opening tag): at most 8,192 bytes, ending
// with `closing_tag` once trailing white space is removed, and the content between, trimmed, one JSON
// text. Nothing when any of that fails.
std::optional<json::Parsed> read_block_payload(std::string_view payload, std::string_view closing_tag);
}  // namespace detail

}  // namespace vrix::realtime
