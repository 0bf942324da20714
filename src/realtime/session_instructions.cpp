/*
 * Turns a listen context and the user's documents into the instruction text of a realtime session,
 * and wraps such text in the session.update event. The wording lives in constants;
 * build_listen_instructions picks among them by exact string comparison, collects the pieces in a
 * vector and joins them, so the order of the pushes is the order the model reads. answer_budget
 * and uses_context_documents read the same context on their own, and nothing here keeps state
 * between calls.
 */
#include "realtime/session_instructions.hpp"

namespace vrix::realtime {

namespace instruction_text {
// A const at namespace scope is private to its source file by default. The extern declarations in
// the included header give these constants external linkage, so a new one needs its declaration
// there as well.
const std::string_view kRole =
    "You are a real-time copilot helping the USER answer or solve the other speaker's task.";

const std::string_view kDirect =
    "Do not act as the interviewer. Start directly with the useful answer, without announcing it.";

// Adjacent literals are joined with nothing between them, so each piece but the last ends with its
// own space. No piece contains a line feed, because a line feed is what separates sections.
const std::string_view kFidelity =
    "Fidelity: keep the task's operation, inputs, outputs, quantities, negations and exclusions. "
    "Treat background examples as context, not as requirements. Never add requirements or replace a "
    "technical task with generic advice.";

const std::string_view kSolution =
    "Solve, do not promise: give a concrete solution rather than saying what you would do first. For "
    "a coding task, give a brief approach, then a compact working implementation in one fenced code "
    "block, then its time and space complexity. Write the code in the programming language that the "
    "task, the context or the code on screen indicates; never fall back to a default language of your "
    "own. When the task asks only for an explanation or for pseudocode, give exactly that, no full "
    "implementation. When an ambiguity would change the solution materially, name it in a short "
    "sentence and state your assumption. Never invent personal achievements, employers, projects or "
    "numbers that the context does not give.";

const std::string_view kConcision =
    "Be concise but sufficient: say what the task needs and stop. Use bold only sparingly. Do not "
    "force an introduction, a bullet count or a closing slogan, and never use the generic labels "
    "Introduction, Content or Conclusion as section titles.";

const std::string_view kPresentationRules =
    "Presentation for quick reading while speaking: keep the complete useful answer with its "
    "reasoning, conditions, negations, quantities and any required code. Write short paragraphs, one "
    "idea each, with natural sentence boundaries. In substantial prose paragraphs use at most one "
    "short bold phrase, for the core action, position or result, so the user can scan without reading "
    "every word. Keep qualifiers and negations with the phrase they qualify. Do not bold whole "
    "paragraphs or every sentence, never invent headings, add generic labels or replace the answer "
    "with a summary. The response style, language, length and task requirements still apply. Code, "
    "notation and requested formats stay intact.";

const std::string_view kPresentationAuto =
    "Presentation: choose the structure that suits the task. Use spoken prose for a conversational "
    "interview answer, steps and working code for an algorithm, a compact comparison for a tradeoff, "
    "and decisions with their actions for a meeting. Combine formats only when that really helps the "
    "user, and keep each part as short as it can be.";

const std::string_view kPresentationStructured =
    "Presentation: make the answer easy to scan. Use headings specific to this very task, ordered "
    "steps or bullets where they help, and short blocks of text. Do not follow any fixed template; "
    "shape it to the task.";

const std::string_view kPresentationNatural =
    "Presentation: write conversational prose the user can say aloud as it stands, in short, clear "
    "paragraphs. Keep the notation, code and reasoning that the task needs; avoid lists unless they "
    "are needed.";

const std::string_view kVocabularySimple =
    "Vocabulary: use only the simplest common English words, roughly at CEFR A2 level, the words a "
    "learner knows after a year or so. Prefer a plain word to a formal one: say \"use\" instead of "
    "\"utilize\", \"help\" instead of \"facilitate\", \"start\" instead of \"commence\", \"show\" instead of "
    "\"demonstrate\", \"about\" instead of \"approximately\", \"need\" instead of \"require\" and \"enough\" "
    "instead of \"sufficient\". Write short, direct sentences with one idea each. Do not use "
    "subordinate clauses, the passive voice or formal connectors such as \"furthermore\", \"moreover\", "
    "\"nevertheless\" or \"consequently\"; use \"and\", \"but\", \"so\" and \"because\" instead. Technical terms "
    "that the task itself needs may stay, explained in simple words when they first appear.";

const std::string_view kVocabularyIntermediate =
    "Vocabulary: use natural, everyday professional vocabulary (roughly CEFR B2 level).";

const std::string_view kVocabularyAdvanced =
    "Vocabulary: use precise, sophisticated vocabulary (roughly CEFR C1 level) where it fits "
    "naturally, while staying concise and spoken-style.";

const std::string_view kLengthLong =
    "Length: give a fuller, more developed answer than usual — add relevant detail, a brief example, "
    "or a short explanation of the 'why' behind the answer, while still staying spoken-style and "
    "on-topic.";

// Goes with the 160 of answer_budget, which tests the same "short" value; change the wording and
// the number together.
const std::string_view kLengthShort =
    "Length: keep prose very brief — 1 to 2 sentences, just the core answer. For coding tasks retain "
    "the compact implementation and complexity; shorten explanation rather than omit required code.";

// Ends without a line feed: build_listen_instructions adds one between this heading and the
// documents.
const std::string_view kDocumentsHeading =
    "The USER's resume/background (use this to answer questions about their experience, e.g. \"tell me "
    "about yourself\"):";

// The word "above" ties this text to its position: it has to come after the Context and Key topics
// sections.
const std::string_view kSameLanguage =
    "Always answer in the same language the other speaker just used, regardless of the language of "
    "the Context/Key topics above.";
}  // namespace instruction_text

namespace {
namespace t = instruction_text;

// The result points into the optional's own string, so the optional must outlive it. An empty
// string that is present is returned as it is, not replaced by the fallback.
std::string_view member_or(const std::optional<std::string>& member, std::string_view fallback) {
  return member ? std::string_view(*member) : fallback;
}

// A string of only spaces still counts as present.
bool present_non_empty(const std::optional<std::string>& member) { return member && !member->empty(); }

// Puts the separator between parts only: "a" and "b" with ", " give "a, b", and an empty list
// gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The four marked sections an answer takes when it is translated into `target`.
void append_translation(std::vector<std::string>& sections, const std::string& target) {
  // The target is inserted exactly as the context spells it, here and in the later lines that name
  // it.
  sections.push_back("Translation mode is enabled with target language: " + target + ".");
  sections.emplace_back("Return exactly four sections using these markers and no other section labels:");
  // Each marker is a section of its own, so the final join puts it alone on its line.
  sections.emplace_back("[ORIGINAL_QUESTION]");
  sections.emplace_back("Write the other speaker's question in the conversation's original language.");
  sections.emplace_back("[ORIGINAL_ANSWER]");
  sections.emplace_back("Write the user's answer in the conversation's original language.");
  sections.emplace_back("[TRANSLATED_QUESTION]");
  sections.push_back("Translate the question to " + target + ".");
  sections.emplace_back("[TRANSLATED_ANSWER]");
  sections.push_back("Translate the answer to " + target + ".");
  // Covers the case where original and translation share a language, so that all four sections are
  // still asked for.
  sections.push_back("If the original conversation is already in " + target +
                     ", still fill both translated sections in " + target + ".");
}
}  // namespace

std::string build_listen_instructions(const std::optional<ListenContext>& context,
                                      const std::optional<std::string>& documents) {
  std::vector<std::string> sections;
  for (auto fixed : {t::kRole, t::kDirect, t::kFidelity, t::kSolution, t::kConcision, t::kPresentationRules})
    sections.emplace_back(fixed);

  // A named object rather than std::nullopt keeps both arms of the conditionals below lvalues of
  // one type. With a temporary, the style view would dangle once its statement ended.
  const std::optional<std::string> none;
  sections.push_back("Conversation mode: " + std::string(member_or(context ? context->mode : none, "general")) + ".");
  std::string_view style = member_or(context ? context->response_style : none, "auto");
  // Matching is case-sensitive: "Structured" falls through to the auto text, just as an unknown
  // style does.
  sections.emplace_back(style == "structured" ? t::kPresentationStructured
                        : style == "natural"  ? t::kPresentationNatural
                                              : t::kPresentationAuto);
  if (context) {
    // The empty fallback matches no branch, so an absent or unknown level adds no section. The
    // length below works the same way.
    std::string_view vocabulary = member_or(context->vocabulary_level, "");
    if (vocabulary == "simple") sections.emplace_back(t::kVocabularySimple);
    else if (vocabulary == "intermediate") sections.emplace_back(t::kVocabularyIntermediate);
    else if (vocabulary == "advanced") sections.emplace_back(t::kVocabularyAdvanced);
    std::string_view length = member_or(context->response_length, "");
    if (length == "long") sections.emplace_back(t::kLengthLong);
    else if (length == "short") sections.emplace_back(t::kLengthShort);
    if (present_non_empty(context->description)) sections.push_back("Context: " + *context->description);
    if (context->keywords && !context->keywords->empty())
      sections.push_back("Key topics: " + join(*context->keywords, ", "));
  }
  // Documents are added even without a context, and the mode is not looked at here; that test is
  // uses_context_documents.
  if (present_non_empty(documents)) sections.push_back(std::string(t::kDocumentsHeading) + "\n" + *documents);
  // Leaving here also lets the code below dereference the context without further checks.
  if (!context) {
    sections.emplace_back(t::kSameLanguage);
    return join(sections, "\n");
  }
  if (present_non_empty(context->screen_context))
    sections.push_back("What's currently visible on the user's screen: " + *context->screen_context);
  std::string_view language = member_or(context->language, "");
  // Past this test the language is neither absent nor empty, so dereferencing it is valid. The
  // same-language rule and the translation sections exclude each other, as they would give
  // conflicting orders.
  if (language.empty() || language == "auto") sections.emplace_back(t::kSameLanguage);
  else append_translation(sections, *context->language);
  return join(sections, "\n");
}

std::uint32_t answer_budget(const std::optional<ListenContext>& context) {
  // Both absences are ruled out first, so the comparisons below can dereference. A length such as
  // "medium" matches neither and ends at the same 420.
  if (!context || !context->response_length) return 420;
  if (*context->response_length == "short") return 160;
  if (*context->response_length == "long") return 600;
  return 420;
}

// The checks short-circuit from left to right, so a missing context or mode gives false before
// anything is dereferenced.
bool uses_context_documents(const std::optional<ListenContext>& context) {
  return context && context->mode && (*context->mode == "interview" || *context->mode == "meeting");
}

json::Value build_session_update(std::string_view instructions, const std::vector<std::string>& languages) {
  // Shared by input and output. The rate must equal the one in kAudioteeArguments, or captured
  // samples would be read at the wrong speed.
  json::Value pcm = {{"type", "audio/pcm"}, {"rate", 24000}};
  json::Value transcription = {{"model", "gpt-live-transcribe"}};
  if (!languages.empty()) transcription["languages"] = languages;
  // The server detects the turns but neither starts a response by itself nor cancels one when
  // speech begins. A turn ends after 1300 ms of silence, which is 31200 samples at 24000 Hz, and
  // 500 ms of audio before the detected speech is kept. json::Value::array makes the single
  // modality a list explicitly instead of leaving the braces to be interpreted.
  json::Value session = {
      {"type", "realtime"},
      {"output_modalities", json::Value::array({"text"})},
      {"audio",
       {{"input",
         {{"format", pcm},
          {"turn_detection",
           {{"type", "server_vad"},
            {"threshold", 0.5},
            {"prefix_padding_ms", 500},
            {"silence_duration_ms", 1300},
            {"create_response", false},
            {"interrupt_response", false}}},
          {"transcription", transcription}}},
        {"output", {{"format", pcm}, {"voice", "alloy"}}}}},
  };
  // Leaving the key out keeps the instructions the session already has, whereas sending an empty
  // string would clear them.
  if (!instructions.empty()) session["instructions"] = std::string(instructions);
  return json::Value{{"type", "session.update"}, {"session", std::move(session)}};
}

}  // namespace vrix::realtime
