/*
 * Cuts the cue block off a model answer, keeps the cues that really occur in it, and decodes the
 * answer object of question detection. For a raw answer, `read_answer_blocks` takes off the
 * follow-up block, then `parse_answer_cues` finds the cue line, cuts there and in final mode
 * passes the block's strings through `select_answer_cues`. `decode_answer` is a separate path: it
 * collects candidates without checking them against the answer. No state is kept between calls, so
 * each one scans its text from the start.
 */
#include "realtime/answer_cues.hpp"

#include "base/text.hpp"

namespace vrix::realtime {

namespace {
constexpr std::string_view kCueTag = "<vrix_cues>";
constexpr std::string_view kCueOpening = "\n<vrix_cues>";
constexpr std::string_view kCueClosing = "</vrix_cues>";
constexpr std::size_t kMaxCues = 5;
// Counted in scalars, while the two limits below count UTF-16 units: an emoji outside the basic
// plane is one here and two there.
constexpr std::size_t kMaxCueChars = 160;
constexpr std::size_t kMaxQuestionUnits = 1500;
constexpr std::size_t kMaxAnswerUnits = 24000;

struct Fence {
  char mark;
  std::size_t run;
};

// The fence a line opens or closes: after leading white space, a run of at least three backticks or
// tildes.
std::optional<Fence> fence_of(std::string_view line) {
  std::string_view t = text::trim_white_space_start(line);
  if (t.empty() || (t[0] != '`' && t[0] != '~')) return std::nullopt;
  std::size_t run = t.find_first_not_of(t[0]);
  // No other byte follows, as in a bare "```", so the run is the whole rest of the line.
  if (run == std::string_view::npos) run = t.size();
  if (run < 3) return std::nullopt;
  return Fence{t[0], run};
}

struct CueLineScan {
  std::size_t cue_line = std::string_view::npos;  // byte offset of the cue line's start
  bool fence_open = false;
};

// The first line is never accepted, so a found `cue_line` is at least 1. `fence_open` is set only
// when no cue line was found.
CueLineScan find_cue_line(std::string_view text) {
  CueLineScan scan;
  std::optional<Fence> open;
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (auto fence = fence_of(line)) {
      // A fence closes only on the same mark with a run at least as long: after four backticks, a
      // line of three or of tildes is still code.
      if (!open) open = fence;
      else if (fence->mark == open->mark && fence->run >= open->run) open.reset();
    } else if (!open && !first && line.starts_with(kCueTag)) {
      scan.cue_line = start;
      return scan;
    }
    if (nl == std::string_view::npos) break;
    // After a final line feed `start` equals the text's size, which `substr` accepts; the last
    // line is then empty.
    start = nl + 1;
  }
  scan.fence_open = open.has_value();
  return scan;
}

// All or nothing: a single element that is not a string discards the whole array.
std::optional<std::vector<std::string>> string_array(const json::Parsed& parsed) {
  if (!parsed.value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(parsed.value.size());
  for (const auto& v : parsed.value) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

// The part of the answer in the conversation's own language, where cues must come from.
std::string_view cue_search_area(std::string_view answer) {
  // This cut comes first, so an "[ORIGINAL_ANSWER]" standing after the translation marker is gone
  // before the search for it.
  std::size_t translated = answer.find("[TRANSLATED_QUESTION]");
  if (translated != std::string_view::npos) answer = answer.substr(0, translated);
  constexpr std::string_view kOriginalAnswer = "[ORIGINAL_ANSWER]";
  std::size_t original = answer.find(kOriginalAnswer);
  if (original != std::string_view::npos) answer.remove_prefix(original + kOriginalAnswer.size());
  return answer;
}

std::string fmt_member(std::string_view key, std::string_view what) {
  return "the answer's " + std::string(key) + " " + std::string(what);
}

// Refuses a string member that is blank or longer than its limit in UTF-16 units (counted untrimmed).
Result<std::optional<std::string>> text_member(const json::Value& v, std::string_view key, std::size_t max_units) {
  // Null succeeds with an empty optional, which the caller can tell from a refusal.
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return fail(fmt_member(key, "is neither a string nor null"));
  const auto& s = v.get_ref<const std::string&>();
  if (text::is_blank(s)) return fail(fmt_member(key, "is blank"));
  if (text::utf16_length(s) > max_units) return fail(fmt_member(key, "is too long"));
  return std::optional<std::string>(s);
}
}  // namespace

CueParse parse_answer_cues(std::string_view text, AnswerParse mode) {
  CueLineScan scan = find_cue_line(text);
  if (scan.cue_line == std::string_view::npos) {
    // With "Done.\n<vrix" the last six bytes are held back and "Done." is shown. Inside an open
    // fence no cue block can begin, so the tail stays.
    if (!scan.fence_open) text.remove_suffix(detail::trailing_partial(text, kCueOpening));
    return CueParse{std::string(text), {}};
  }
  // Also drops the line feed before the tag: in "Hi\n<vrix_cues>[]" the cue line starts at 3 and
  // the visible text is the first 2 bytes.
  CueParse out{std::string(text.substr(0, scan.cue_line - 1)), {}};
  if (mode == AnswerParse::streaming) return out;
  auto parsed = detail::read_block_payload(text.substr(scan.cue_line + kCueTag.size()), kCueClosing);
  if (!parsed) return out;
  // Candidates are matched against the cut text, so an excerpt cannot be found in the cue block
  // itself.
  if (auto candidates = string_array(*parsed)) out.cues = select_answer_cues(out.visible, *candidates);
  return out;
}

std::vector<std::string> select_answer_cues(std::string_view answer, const std::vector<std::string>& candidates) {
  std::string_view area = cue_search_area(answer);
  // Byte offset in `area` just past the last accepted cue. In "one two three", accepting "two"
  // moves it to 7, so a later "one" is dropped. Skipped candidates leave it alone.
  std::size_t position = 0;
  std::vector<std::string> accepted;
  for (const auto& candidate : candidates) {
    std::string_view cue = text::trim_white_space(candidate);
    if (cue.empty() || text::scalar_count(cue) > kMaxCueChars) continue;
    if (cue.find_first_of("<>\n\r") != std::string_view::npos) continue;
    // Needed besides `position`, since the same words may occur again further on in the answer.
    bool repeat = false;
    for (const auto& a : accepted) repeat = repeat || a == cue;
    if (repeat) continue;
    std::size_t at = area.find(cue, position);
    if (at == std::string_view::npos) continue;
    accepted.emplace_back(cue);
    position = at + cue.size();
    if (accepted.size() == kMaxCues) break;
  }
  return accepted;
}

AnswerBlocks read_answer_blocks(std::string_view raw, AnswerParse mode) {
  FollowUpParse follow = parse_follow_up_suggestions(raw, mode);
  CueParse cues = parse_answer_cues(follow.visible, mode);
  return AnswerBlocks{std::move(cues.visible), std::move(follow.suggestions), std::move(cues.cues)};
}

Result<Answer> decode_answer(std::string_view content) {
  auto parsed = json::parse(content);
  if (!parsed) return fail("the answer is not JSON: " + parsed.error().text);
  const json::Value& v = parsed->value;
  if (!v.is_object()) return fail("the answer is not a JSON object");
  // An empty path means the top-level object; keys repeated deeper, say in an object within
  // `cues`, do not refuse the answer.
  for (const auto& p : parsed->duplicate_paths)
    if (p.empty()) return fail("the answer repeats a key");
  for (const auto& [key, value] : v.items())
    if (key != "question" && key != "answer" && key != "cues") return fail("the answer has the unknown key " + key);
  auto answer_it = v.find("answer");
  if (answer_it == v.end()) return fail("the answer has no answer key");

  Answer out;
  out.answer = VRIX_TRY(text_member(*answer_it, "answer", kMaxAnswerUnits));
  // The pairing rule applies only when the key is present: {"answer":"x"} passes,
  // {"question":null,"answer":"x"} is refused.
  if (auto q = v.find("question"); q != v.end()) {
    auto question = VRIX_TRY(text_member(*q, "question", kMaxQuestionUnits));
    if (question.has_value() != out.answer.has_value())
      return fail("question and answer must be both null or both strings");
    out.question = std::move(question);
  }
  // Lenient, unlike the other members: a value that is not an array is ignored and elements that
  // are not strings are skipped.
  if (auto c = v.find("cues"); c != v.end() && c->is_array())
    for (const auto& e : *c)
      if (e.is_string()) out.cues.push_back(e.get<std::string>());
  return out;
}

// The tags, the 5 excerpts and the 160 characters repeat the constants at the top of this file;
// change them together, or cues written by these rules get dropped.
const std::string_view kCueRules =
    "After the complete answer and before the follow-up block, write a line feed, then the cue block: "
    "<vrix_cues>, a JSON array of 2 to 5 short, meaningful excerpts copied verbatim from the answer "
    "in the conversation's language only (never from the translation), in the order in which they "
    "appear, then </vrix_cues>. Prefer the main position, the arguments, an example or a result when "
    "present. Each excerpt is one contiguous substring copied exactly, ideally 3 to 12 words and at "
    "most 160 characters, without Markdown formatting or line breaks. Keep negations, quantities and "
    "qualifications. Never invent, paraphrase or mislead: the cues are speaking reminders, not a "
    "second answer. Put no code and no translation markers in them. Write [] when none fits. Never "
    "put the block inside a code block. Completing the answer has priority over all the metadata.";

}  // namespace vrix::realtime
