/*
 * Splits a raw answer at the first opening tag into the text to show and, in final mode, a short
 * list of suggestions. The payload passes three checks in turn: size, closing tag and JSON syntax;
 * then the form of the entries, where one bad entry refuses the whole block; then the limits on
 * each entry, where a bad one is only skipped. A failure in the first two leaves the list empty,
 * while the visible text stays cut at the tag.
 */
#include "realtime/follow_up_suggestions.hpp"

#include "base/text.hpp"

namespace vrix::realtime {

namespace {
// The line feed is part of the marker: a tag in the middle of a line doesn't open a block, and the
// line feed is cut away with the block.
constexpr std::string_view kOpening = "\n<vrix_followups>";
constexpr std::string_view kClosing = "</vrix_followups>";
constexpr std::size_t kMaxPayloadBytes = 8192;
constexpr std::size_t kMaxSuggestions = 3;
constexpr std::size_t kMaxLabelChars = 80;
constexpr std::size_t kMaxInstructionChars = 1000;

// One entry as the model wrote it: {"label", "instruction"} and nothing else, or [label, instruction].
std::optional<Suggestion> decode_entry(const json::Value& v) {
  if (v.is_array()) {
    if (v.size() != 2 || !v[0].is_string() || !v[1].is_string()) return std::nullopt;
    return Suggestion{v[0].get<std::string>(), v[1].get<std::string>()};
  }
  // A size of exactly two, with both keys found below, rules out any extra key.
  if (!v.is_object() || v.size() != 2) return std::nullopt;
  auto label = v.find("label");
  auto instruction = v.find("instruction");
  if (label == v.end() || instruction == v.end() || !label->is_string() || !instruction->is_string())
    return std::nullopt;
  return Suggestion{label->get<std::string>(), instruction->get<std::string>()};
}

// Every entry well formed, or nothing: one bad entry spoils the whole block.
std::optional<std::vector<Suggestion>> decode_block(const json::Parsed& parsed) {
  // A key given twice anywhere in the payload refuses the block, even if the value that was kept
  // looks well formed.
  if (!parsed.value.is_array() || !parsed.duplicate_paths.empty()) return std::nullopt;
  std::vector<Suggestion> out;
  out.reserve(parsed.value.size());
  for (const auto& entry : parsed.value) {
    auto s = decode_entry(entry);
    if (!s) return std::nullopt;
    out.push_back(std::move(*s));
  }
  return out;
}

// Keeps the entries in the order written, and the first of any repeats wins. Sharing either text
// counts as a repeat: of {A, x}, {A, y}, {B, x} only the first stays.
std::vector<Suggestion> accept(std::vector<Suggestion> entries) {
  std::vector<Suggestion> accepted;
  for (auto& e : entries) {
    std::string label(text::trim_white_space(e.label));
    std::string instruction(text::trim_white_space(e.instruction));
    // Measured after trimming and in characters, not bytes, so 80 two-byte letters still fit.
    if (label.empty() || text::scalar_count(label) > kMaxLabelChars) continue;
    if (instruction.empty() || text::scalar_count(instruction) > kMaxInstructionChars) continue;
    bool repeat = false;
    for (const auto& a : accepted) repeat = repeat || a.label == label || a.instruction == instruction;
    if (repeat) continue;
    accepted.push_back(Suggestion{std::move(label), std::move(instruction)});
    // Counts accepted entries, so skipped ones don't use up a place.
    if (accepted.size() == kMaxSuggestions) break;
  }
  return accepted;
}
}  // namespace

namespace detail {
// Tries the longest prefix first and leaves out the full marker, which the caller has already
// searched for. `marker` must not be empty, as the count starts one below its size. A text ending
// in "\n<vrix" gives 6 for the follow-up tag.
std::size_t trailing_partial(std::string_view text, std::string_view marker) {
  for (std::size_t n = marker.size() - 1; n > 0; --n)
    if (text.ends_with(marker.substr(0, n))) return n;
  return 0;
}

std::optional<json::Parsed> read_block_payload(std::string_view payload, std::string_view closing_tag) {
  // The limit covers the raw payload, closing tag and trailing white space included, and is
  // checked before any parsing.
  if (payload.size() > kMaxPayloadBytes) return std::nullopt;
  std::string_view body = text::trim_white_space_end(payload);
  // The closing tag must come last: any words after it fail the block.
  if (!body.ends_with(closing_tag)) return std::nullopt;
  body.remove_suffix(closing_tag.size());
  auto parsed = json::parse(text::trim_white_space(body));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}
}  // namespace detail

FollowUpParse parse_follow_up_suggestions(std::string_view text, AnswerParse mode) {
  std::size_t at = text.find(kOpening);
  if (at == std::string_view::npos) {
    // "Hello\n" shows as "Hello" until the next fragment tells whether a tag follows. In final
    // mode nothing more can come, so such a tail stays visible.
    if (mode == AnswerParse::streaming) text.remove_suffix(detail::trailing_partial(text, kOpening));
    return FollowUpParse{std::string(text), {}};
  }
  FollowUpParse out{std::string(text.substr(0, at)), {}};
  if (mode == AnswerParse::streaming) return out;
  auto parsed = detail::read_block_payload(text.substr(at + kOpening.size()), kClosing);
  if (!parsed) return out;
  if (auto entries = decode_block(*parsed)) out.suggestions = accept(std::move(*entries));
  return out;
}

const std::string_view kFollowUpRules =
    "After the complete answer, add a line feed, then a follow-up block: <vrix_followups>, a JSON "
    "array of 0 to 3 useful next questions invented from this task, the answer and the available "
    "context, then </vrix_followups>. Each object has only \"label\" (short button text, at most 80 "
    "characters) and \"instruction\" (a precise request to continue this answer, at most 1,000 "
    "characters). Write them in the answer's language. Avoid generic actions, redundant questions and "
    "unsupported personal claims. Do not answer the suggestions now. Write [] when none is useful. "
    "Never put the block inside a code block. Completing the answer comes before the suggestions.";

}  // namespace vrix::realtime
