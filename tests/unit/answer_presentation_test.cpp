/*
 * Checks how the JSON context block of a turn is built and then shrunk to fit two size limits.
 * build_answer_presentation joins preferences, documents and fixed rules into one JSON text, and
 * build_turn_source puts that text, as a string, beside the transcript. Under both limits the
 * rules go first, then the end of the documents, while preferences and transcript are never
 * shortened. If a turn still does not fit, its whole context becomes an empty string.
 */
#include "realtime/answer_presentation.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "realtime/listen_context.hpp"
#include "realtime/session_instructions.hpp"

namespace vrix::realtime {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Sizes are compared in UTF-16 units, not bytes: "é" is two bytes but one unit, "😀" four bytes and
// two units.
std::size_t units(std::string_view s) { return text::utf16_length(s); }

// A parse failure fails the test but still returns a default value, since the fatal ASSERT macros
// cannot be used in a function that returns something.
json::Value parsed(std::string_view s) {
  auto p = json::parse(s);
  EXPECT_TRUE(p) << s.substr(0, 80);
  return p ? p->value : json::Value();
}

// The default context as the pages first send it.
std::string default_context_json() {
  ListenContext c;
  c.mode = "interview";
  c.response_style = "auto";
  c.response_length = "balanced";
  return listen_context_json(c);
}

TEST(AnswerPresentation, SmallBlockCarriesEverythingInByteOrder) {
  std::string block = build_answer_presentation(default_context_json(), std::nullopt);
  // Preferences are a value tree: their keys come in byte order, not the record's.
  EXPECT_EQ(block, R"({"documents":null,"preferences":{"description":null,"keywords":null,"language":null,)"
                   R"("mode":"interview","responseLength":"balanced","responseStyle":"auto","screenContext":null,)"
                   R"("spokenLanguages":null,"vocabularyLevel":null},"presentation":)" +
                       json::write(json::Value(std::string(instruction_text::kPresentationRules))) + "}");

  // The block goes in as a string, not as an object, so its quotation marks are escaped a second
  // time when the prompt is written.
  json::Value prompt = build_turn_source("What is a hash map?", block);
  EXPECT_EQ(json::write(prompt), json::write(json::Value{{"context", block}, {"transcript", "What is a hash map?"}}));
  EXPECT_TRUE(json::write(prompt).starts_with(R"({"context":)"));
}

TEST(AnswerPresentation, PreferencesNullWithoutAContextOrUnparsable) {
  // The last input is a complete object followed by more text; it must count as unparsable rather
  // than yield its valid beginning.
  for (std::string_view context_json : {"null", "", "{", "{\"a\":1} x"}) {
    json::Value block = parsed(build_answer_presentation(context_json, "D"));
    EXPECT_TRUE(block["preferences"].is_null()) << context_json;
    EXPECT_EQ(block["documents"], "D");
    EXPECT_TRUE(block.contains("presentation"));
  }
}

TEST(AnswerPresentation, LongDocumentsAreCutBelowTheLimit) {
  struct Case {
    const char* name;
    std::string documents;
  };
  // Each case gives characters a different cost once written as JSON. An average cost misleads
  // when escapes sit at the start: 15000 quotation marks and 25000 letters take 55000 units, 1.375
  // per character, so a budget of 11000 units would keep 8000 characters, all quotation marks,
  // which take 16000.
  const Case cases[] = {
      {"plain", repeat("résumé line ", 3334).substr(0, 40000)},
      {"line feeds", repeat("a\n\n\n", 10000)},
      {"quotation marks", repeat("\"", 40000)},
      {"control characters", repeat("\x01x", 20000)},  // six units for one character
      {"escapes at the start only", repeat("\"", 15000) + repeat("x", 25000)},
      {"non-BMP", repeat("😀", 40000)},
  };
  for (const auto& c : cases) {
    std::string block = build_answer_presentation(default_context_json(), c.documents);
    EXPECT_LE(units(block), kContextBlockUnits) << c.name;
    EXPECT_GE(units(block), kContextBlockUnits - 200) << c.name;  // proportional, not a blunt cut
    json::Value v = parsed(block);
    EXPECT_FALSE(v.contains("presentation")) << c.name;
    const auto& kept = v["documents"].get_ref<const std::string&>();
    // Only the end may be lost: what is kept must be an unchanged prefix.
    EXPECT_TRUE(c.documents.starts_with(kept)) << c.name;
    EXPECT_EQ(text::to_valid_utf8(kept), kept) << c.name;  // no character split
    EXPECT_EQ(v["preferences"]["mode"], "interview") << c.name;
  }
}

TEST(AnswerPresentation, RulesDropBeforeDocumentsAreCut) {
  // Documents that fit alone but not with the rules: the rules go, the documents stay whole.
  std::string documents = repeat("x", 15500);
  // With null preferences the block without rules takes 15500 + 35 = 15535 units.
  json::Value v = parsed(build_answer_presentation("null", documents));
  EXPECT_FALSE(v.contains("presentation"));
  EXPECT_EQ(v["documents"], documents);
}

TEST(AnswerPresentation, HugePreferencesAreNotCut) {
  ListenContext c;
  c.description = repeat("d", 17000);
  std::string block = build_answer_presentation(listen_context_json(c), "D");
  json::Value v = parsed(block);
  EXPECT_EQ(v["documents"], "");  // cut to nothing, and the block may still be over
  EXPECT_EQ(v["preferences"]["description"].get<std::string>().size(), 17000u);
  EXPECT_GT(units(block), kContextBlockUnits);
}

TEST(TurnSource, LongTurnCutsTheDocumentsFurtherOrEmptiesTheContext) {
  std::string turn = repeat("t", 15000);
  // A line feed costs two units in the block but three in the prompt, where its backslash is
  // escaped again, so a block within its own limit can still be too large there.
  std::string block = build_answer_presentation(default_context_json(), repeat("résumé\n", 6000));
  ASSERT_LE(units(block), kContextBlockUnits);

  json::Value prompt = build_turn_source(turn, block);
  EXPECT_LE(json::utf16_size(prompt), kTurnSourceUnits);
  EXPECT_EQ(prompt["transcript"], turn);
  json::Value context = parsed(prompt["context"].get<std::string>());
  EXPECT_FALSE(context.contains("presentation"));
  const auto& kept = context["documents"].get_ref<const std::string&>();
  EXPECT_FALSE(kept.empty());
  // Shorter than in the block proves a second cut, made for the turn's sake.
  EXPECT_LT(kept.size(), parsed(block)["documents"].get<std::string>().size());
  EXPECT_EQ(context["preferences"]["mode"], "interview");

  // Preferences alone too large next to the turn: nothing left to cut, so the context goes.
  ListenContext c;
  // 6000 units of description beside a turn of 15000 already exceed the limit, and there are no
  // documents to shorten.
  c.description = repeat("d", 6000);
  json::Value emptied = build_turn_source(turn, build_answer_presentation(listen_context_json(c), std::nullopt));
  EXPECT_EQ(emptied["context"], "");
  EXPECT_EQ(emptied["transcript"], turn);
}

TEST(TurnSource, ContextBlockRulesDropFirst) {
  // Without rules the prompt takes 19500 for the turn, 30 for its own keys and punctuation and 41
  // for the escaped context, 19571 in all, which fits.
  std::string turn = repeat("t", 19500);
  std::string block = build_answer_presentation("null", std::nullopt);
  json::Value prompt = build_turn_source(turn, block);
  EXPECT_EQ(prompt["context"], R"({"documents":null,"preferences":null})");
}

TEST(TurnSource, ATurnTooLargeAloneKeepsAnEmptyContext) {
  std::string turn = repeat("\"", 10001);  // 20,002 units once escaped
  json::Value prompt = build_turn_source(turn, build_answer_presentation("null", "D"));
  EXPECT_EQ(prompt["context"], "");
  EXPECT_EQ(prompt["transcript"], turn);
  // The transcript is kept whole even when it alone breaks the limit, so a caller cannot take the
  // limit as guaranteed.
  EXPECT_GT(json::utf16_size(prompt), kTurnSourceUnits);
}

TEST(TurnSource, UnparsableBlockIsKeptOrEmptied) {
  EXPECT_EQ(build_turn_source("q", "not json")["context"], "not json");
  // A block that does not parse has no parts to drop, so it is removed whole.
  EXPECT_EQ(build_turn_source(repeat("t", 19995), "not json")["context"], "");
}

}  // namespace
}  // namespace vrix::realtime
