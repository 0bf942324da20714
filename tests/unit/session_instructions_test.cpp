/*
 * Pins the prompt text and the session message to exact strings. Expected instructions are written
 * as lists of sections, which join() turns into one newline-separated string to compare with what
 * build_listen_instructions returns for a context and optional documents. Separate tables check
 * the length and shape of the fixed texts, the answer budget for a response length, and the modes
 * that use documents. The last test compares the serialized session update byte for byte, then
 * feeds real instructions through it. The tests share constants and helpers but no mutable state,
 * so their order does not matter.
 */
#include "realtime/session_instructions.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace vrix::realtime {
namespace {

namespace t = instruction_text;
using Sections = std::vector<std::string>;

// The texts the instructions must carry word for word.
const std::string T1 = "You are a real-time copilot helping the USER answer or solve the other speaker's task.";
// Spelled out here instead of being copied from instruction_text, so a changed word in the product
// text fails the matrix even when its length stays the same.
const std::string T2 = "Do not act as the interviewer. Start directly with the useful answer, without announcing it.";
const std::string T9b = "Vocabulary: use natural, everyday professional vocabulary (roughly CEFR B2 level).";
const std::string T9c =
    "Vocabulary: use precise, sophisticated vocabulary (roughly CEFR C1 level) where it fits naturally, while "
    "staying concise and spoken-style.";
// The dash is a single character but three bytes in UTF-8: this text counts 197 characters and
// takes 199 bytes, which matters for the length table further down.
const std::string T10a =
    "Length: give a fuller, more developed answer than usual — add relevant detail, a brief example, or a short "
    "explanation of the 'why' behind the answer, while still staying spoken-style and on-topic.";
const std::string T10b =
    "Length: keep prose very brief — 1 to 2 sentences, just the core answer. For coding tasks retain the compact "
    "implementation and complexity; shorten explanation rather than omit required code.";
// The trailing newline puts the documents on the line below the heading. Heading and documents
// form one section, so documents "D" give the heading, a newline and "D".
const std::string T13 =
    "The USER's resume/background (use this to answer questions about their experience, e.g. \"tell me about "
    "yourself\"):\n";
// Closes the instructions when the language is unset, empty or "auto". With any other language in
// the matrix, the translation sections take its place.
const std::string T15 =
    "Always answer in the same language the other speaker just used, regardless of the language of the "
    "Context/Key topics above.";

// The opening sections, the same in each row whatever the context says. The last four are copied
// from the constants, so the matrix checks their position but not their wording; the length table
// is what notices an edit to them.
Sections head() {
  return {T1, T2, std::string(t::kFidelity), std::string(t::kSolution), std::string(t::kConcision),
          std::string(t::kPresentationRules)};
}

// Puts the newline before each section except the first, so {"a", "b"} becomes "a\nb" with nothing
// after the last section, and an empty list gives an empty string.
std::string join(const Sections& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) out += (i ? "\n" : "") + s[i];
  return out;
}

// Takes the left list by value, so a shared prefix such as head() is extended as a copy. Sections
// is an alias of a std type, so argument-dependent lookup searches std and not this namespace; the
// operator is found because the tests sit in the same scope.
Sections operator+(Sections a, const Sections& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The translation sections for the target language `l`.
Sections translation(const std::string& l) {
  // The language goes in exactly as stored, with no mapping to a language name: "fr" yields
  // "Translate the question to fr.". Each marker is a list element of its own, so after joining it
  // stands alone on its line.
  return {"Translation mode is enabled with target language: " + l + ".",
          "Return exactly four sections using these markers and no other section labels:",
          "[ORIGINAL_QUESTION]",
          "Write the other speaker's question in the conversation's original language.",
          "[ORIGINAL_ANSWER]",
          "Write the user's answer in the conversation's original language.",
          "[TRANSLATED_QUESTION]",
          "Translate the question to " + l + ".",
          "[TRANSLATED_ANSWER]",
          "Translate the answer to " + l + ".",
          "If the original conversation is already in " + l + ", still fill both translated sections in " + l + "."};
}

const std::string kAuto(t::kPresentationAuto);
// Expected when there is no context or its mode is unset. An empty mode is not unset: it is kept
// and gives "Conversation mode: .".
const std::string kGeneral = "Conversation mode: general.";

// Takes a plain function pointer, which a lambda converts to only if it captures nothing. Fields
// the lambda leaves alone keep their defaults, so a row shows the effect of just the fields it
// names.
ListenContext with(void (*set)(ListenContext&)) {
  ListenContext c;
  set(c);
  return c;
}

TEST(ListenInstructions, SelectionMatrix) {
  struct Case {
    const char* name;
    // No context and a default ListenContext must give the same sections; the table has a row for
    // each.
    std::optional<ListenContext> context;
    // Absent and empty documents both drop the section, heading included. Other text is carried
    // unchanged, line breaks and all.
    std::optional<std::string> documents;
    Sections expected;
  };
  // Option values match exactly, case included: "Structured" falls back to the auto presentation
  // and "Short" adds no length section. Free text is not trimmed, so description " x " gives
  // "Context:  x " with two spaces after the colon, and an empty keyword still gets its separator,
  // as in "Key topics: a, ".
  const Case cases[] = {
      {"no context", std::nullopt, std::nullopt, head() + Sections{kGeneral, kAuto, T15}},
      {"no context, documents", std::nullopt, "CV\nline 2", head() + Sections{kGeneral, kAuto, T13 + "CV\nline 2", T15}},
      {"no context, empty documents", std::nullopt, "", head() + Sections{kGeneral, kAuto, T15}},
      {"empty context", ListenContext{}, std::nullopt, head() + Sections{kGeneral, kAuto, T15}},
      {"documents with a context", ListenContext{}, "D", head() + Sections{kGeneral, kAuto, T13 + "D", T15}},
      {"mode as stored", with([](ListenContext& c) { c.mode = "Interview"; }), std::nullopt,
       head() + Sections{"Conversation mode: Interview.", kAuto, T15}},
      {"empty mode", with([](ListenContext& c) { c.mode = ""; }), std::nullopt,
       head() + Sections{"Conversation mode: .", kAuto, T15}},
      {"structured", with([](ListenContext& c) { c.response_style = "structured"; }), std::nullopt,
       head() + Sections{kGeneral, std::string(t::kPresentationStructured), T15}},
      {"natural", with([](ListenContext& c) { c.response_style = "natural"; }), std::nullopt,
       head() + Sections{kGeneral, std::string(t::kPresentationNatural), T15}},
      {"auto style", with([](ListenContext& c) { c.response_style = "auto"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"other style", with([](ListenContext& c) { c.response_style = "Structured"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"simple", with([](ListenContext& c) { c.vocabulary_level = "simple"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, std::string(t::kVocabularySimple), T15}},
      {"intermediate", with([](ListenContext& c) { c.vocabulary_level = "intermediate"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T9b, T15}},
      {"advanced", with([](ListenContext& c) { c.vocabulary_level = "advanced"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T9c, T15}},
      {"other vocabulary", with([](ListenContext& c) { c.vocabulary_level = "other"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"long", with([](ListenContext& c) { c.response_length = "long"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T10a, T15}},
      {"short", with([](ListenContext& c) { c.response_length = "short"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T10b, T15}},
      {"balanced", with([](ListenContext& c) { c.response_length = "balanced"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"Short", with([](ListenContext& c) { c.response_length = "Short"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"empty description", with([](ListenContext& c) { c.description = ""; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"description untrimmed", with([](ListenContext& c) { c.description = " x "; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, "Context:  x ", T15}},
      {"no keywords", with([](ListenContext& c) { c.keywords = std::vector<std::string>{}; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"keywords with an empty entry", with([](ListenContext& c) { c.keywords = std::vector<std::string>{"a", ""}; }),
       std::nullopt, head() + Sections{kGeneral, kAuto, "Key topics: a, ", T15}},
      {"empty screen context", with([](ListenContext& c) { c.screen_context = ""; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"screen context", with([](ListenContext& c) { c.screen_context = "an editor"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, "What's currently visible on the user's screen: an editor", T15}},
      {"empty language", with([](ListenContext& c) { c.language = ""; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"auto language", with([](ListenContext& c) { c.language = "auto"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto, T15}},
      {"translation into fr", with([](ListenContext& c) { c.language = "fr"; }), std::nullopt,
       head() + Sections{kGeneral, kAuto} + translation("fr")},
      {"every section in order",
       with([](ListenContext& c) {
         // Sets every optional part at once, since the single-field rows cannot show how sections
         // are ordered among themselves. Documents come after the key topics and before the screen
         // context, and translation comes last.
         c.mode = "interview";
         c.response_style = "natural";
         c.vocabulary_level = "advanced";
         c.response_length = "short";
         c.description = "d";
         c.keywords = std::vector<std::string>{"k1", "k2"};
         c.screen_context = "s";
         // The capital letter makes this a target language and not the "auto" setting, so
         // translation("Auto") is expected.
         c.language = "Auto";
       }),
       "D",
       head() + Sections{"Conversation mode: interview.", std::string(t::kPresentationNatural), T9c, T10b, "Context: d",
                         "Key topics: k1, k2", T13 + "D", "What's currently visible on the user's screen: s"} +
           translation("Auto")},
  };
  for (const auto& c : cases) {
    std::string built = build_listen_instructions(c.context, c.documents);
    EXPECT_EQ(built, join(c.expected)) << c.name;
    // Equality alone would accept a trailing newline if the expected list ended with one too; this
    // rules it out on both sides.
    EXPECT_FALSE(built.ends_with("\n")) << c.name;
  }
}

TEST(ListenInstructions, OurSectionsHaveTheirFixedLengthsOnOneLine) {
  struct Case {
    std::string_view text;
    // Counted in Unicode scalar values, not bytes, so a dash counts as one.
    std::size_t length;
  };
  // A deliberate edit to one of these texts has to update its number here as well. The documents
  // heading counts 114 without the newline that T13 adds.
  const Case cases[] = {{t::kRole, 86},
                        {t::kDirect, 92},
                        {t::kFidelity, 222},
                        {t::kSolution, 702},
                        {t::kConcision, 239},
                        {t::kPresentationRules, 695},
                        {t::kPresentationAuto, 333},
                        {t::kPresentationStructured, 208},
                        {t::kPresentationNatural, 200},
                        {t::kVocabularySimple, 733},
                        {t::kVocabularyIntermediate, 82},
                        {t::kVocabularyAdvanced, 138},
                        {t::kLengthLong, 197},
                        {t::kLengthShort, 190},
                        {t::kDocumentsHeading, 114},
                        {t::kSameLanguage, 123}};
  for (const auto& c : cases) {
    EXPECT_EQ(text::scalar_count(c.text), c.length) << c.text;
    // A line break inside a text would look like a section boundary once the sections are joined.
    EXPECT_EQ(c.text.find_first_of("\n\r"), std::string_view::npos) << c.text;
    EXPECT_EQ(text::trim_white_space(c.text), c.text);
  }
}

// The budget uses the same exact matching as the length sections: "short" gives 160 and "long"
// 600, while "Short", an empty string and an unset length all land on 420.
TEST(AnswerBudget, ByResponseLength) {
  struct Case {
    std::optional<std::string> length;
    std::uint32_t budget;
  };
  const Case cases[] = {{"short", 160}, {"long", 600}, {"balanced", 420}, {"Short", 420}, {"", 420}, {std::nullopt, 420}};
  for (const auto& c : cases) {
    ListenContext ctx;
    ctx.response_length = c.length;
    EXPECT_EQ(answer_budget(ctx), c.budget) << c.length.value_or("(absent)");
  }
  // A missing context counts like a context whose length is unset.
  EXPECT_EQ(answer_budget(std::nullopt), 420u);
}

// The mode decides here and not in build_listen_instructions, which adds the documents it is given
// even in general mode, as the matrix rows show. A caller that wants the mode respected has to ask
// this function first.
TEST(ContextDocuments, OnlyForInterviewsAndMeetings) {
  struct Case {
    std::optional<std::string> mode;
    bool uses;
  };
  // An unset mode is refused like "general", and "Interview" fails because case counts.
  const Case cases[] = {{"interview", true}, {"meeting", true}, {"general", false}, {"free", false},
                        {"Interview", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    ListenContext ctx;
    ctx.mode = c.mode;
    EXPECT_EQ(uses_context_documents(ctx), c.uses) << c.mode.value_or("(absent)");
  }
  EXPECT_FALSE(uses_context_documents(std::nullopt));
}

TEST(SessionUpdate, ByteForByte) {
  // Object keys appear in alphabetical order at each level, while the languages keep the order
  // they were passed in: "fr" before "en".
  EXPECT_EQ(json::write(build_session_update("I", {"fr", "en"})),
            R"({"session":{"audio":{"input":{"format":{"rate":24000,"type":"audio/pcm"},"transcription":{"languages":["fr","en"],"model":"gpt-live-transcribe"},"turn_detection":{"create_response":false,"interrupt_response":false,"prefix_padding_ms":500,"silence_duration_ms":1300,"threshold":0.5,"type":"server_vad"}},"output":{"format":{"rate":24000,"type":"audio/pcm"},"voice":"alloy"}},"instructions":"I","output_modalities":["text"],"type":"realtime"},"type":"session.update"})");
  // Empty inputs remove their keys altogether: there is no "instructions" and no "languages", not
  // an empty string or an empty array.
  EXPECT_EQ(json::write(build_session_update("", {})),
            R"({"session":{"audio":{"input":{"format":{"rate":24000,"type":"audio/pcm"},"transcription":{"model":"gpt-live-transcribe"},"turn_detection":{"create_response":false,"interrupt_response":false,"prefix_padding_ms":500,"silence_duration_ms":1300,"threshold":0.5,"type":"server_vad"}},"output":{"format":{"rate":24000,"type":"audio/pcm"},"voice":"alloy"}},"output_modalities":["text"],"type":"realtime"},"type":"session.update"})");
  auto update = build_session_update(build_listen_instructions(std::nullopt, std::nullopt), {});
  // Checks the stored number type, which the comparison of written text covers only indirectly.
  EXPECT_TRUE(update["session"]["audio"]["input"]["turn_detection"]["threshold"].is_number_float());
  // Shows that built instructions reach the message from their first character; comparing just the
  // T1 prefix avoids repeating the matrix.
  EXPECT_EQ(update["session"]["instructions"].get<std::string>().substr(0, T1.size()), T1);
}

}  // namespace
}  // namespace vrix::realtime
