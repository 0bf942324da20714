/*
 * Checks how a raw model answer is split into the text a reader sees and the hidden blocks after
 * it, follow-up suggestions and cues, and how a JSON answer is decoded. Most tests walk a table of
 * inputs and expected results, and the helpers build well-placed blocks around a given body. The
 * same text is often parsed in streaming and in final mode, since the two differ in what they hide
 * and in whether they read a block. Limits are tested at the last accepted size and one step
 * beyond it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "realtime/answer_cues.hpp"
#include "realtime/follow_up_suggestions.hpp"
#include "record_fields.hpp"

namespace vrix::realtime {
namespace {

using S = std::vector<Suggestion>;
using Cues = std::vector<std::string>;
constexpr auto kStream = AnswerParse::streaming;
constexpr auto kFinal = AnswerParse::final;

// The leading line feed is part of the form: a tag directly after other text on its line is not
// recognised. The body goes in as it is, so a case can pass malformed JSON.
std::string followups(const std::string& body) { return "\n<vrix_followups>" + body + "</vrix_followups>"; }
std::string cue_block(const std::string& body) { return "\n<vrix_cues>" + body + "</vrix_cues>"; }
// `n` counts copies, not bytes: repeat("é", 80) is 160 bytes long in UTF-8.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FollowUps, VisibleTextInBothModes) {
  struct Case {
    std::string text;
    AnswerParse mode;
    std::string visible;
  };
  // Streaming hides an ending that could still grow into the opening tag, so that a reader never
  // sees half a tag appear and vanish. In final mode nothing more can come, so the same ending is
  // ordinary text.
  const Case cases[] = {
      {"Answer", kStream, "Answer"},
      {"Answer\n", kStream, "Answer"},                   // a lone line feed may begin the tag
      {"Answer\n<vrix_foll", kStream, "Answer"},         // a tag that has only begun is hidden
      {"Answer\n<vrix_followups", kStream, "Answer"},    // 16 of the 17 bytes
      {"Answer <vrix_foll", kStream, "Answer <vrix_foll"},  // not after a line feed
      {"Answer\n<vrix_followups>[{\"la", kStream, "Answer"},
      {"Answer" + followups("[]"), kStream, "Answer"},
      {"Answer\n", kFinal, "Answer\n"},                  // final mode keeps a partial tag
      {"Answer\n<vrix_foll", kFinal, "Answer\n<vrix_foll"},
      {"Answer\n<vrix_followups>[]", kFinal, "Answer"},  // no closing tag: cut all the same
      {"A\n<vrix_followups>x\n<vrix_followups>[]</vrix_followups>", kFinal, "A"},  // the first one counts
  };
  for (const auto& c : cases) {
    auto r = parse_follow_up_suggestions(c.text, c.mode);
    EXPECT_EQ(r.visible, c.visible) << c.text;
    // No row yields suggestions: it is streaming, has no complete opening tag, or holds an empty
    // or malformed block.
    EXPECT_TRUE(r.suggestions.empty()) << c.text;
  }
}

// The final read shows that the block is valid, so the empty streaming result can only come from
// the mode.
TEST(FollowUps, ReadsTheBlockInFinalModeOnly) {
  std::string text = "Answer" + followups(R"([{"label":"More","instruction":"Tell more"}])");
  EXPECT_EQ(parse_follow_up_suggestions(text, kFinal).suggestions, (S{{"More", "Tell more"}}));
  EXPECT_TRUE(parse_follow_up_suggestions(text, kStream).suggestions.empty());
}

TEST(FollowUps, BlockShapes) {
  struct Case {
    std::string block;
    S expected;
  };
  // An entry is either an object with exactly the two members or a pair in the order label,
  // instruction. A wrong shape discards the whole list, not just the entry. The last row has the
  // byte 0xFF after the array, which is never valid in UTF-8.
  const Case cases[] = {
      {followups(R"([["Pair","Two strings"]])"), S{{"Pair", "Two strings"}}},
      {followups(" \n [{\"instruction\":\"I\",\"label\":\"L\"}] \n") + " \n\t", S{{"L", "I"}}},  // white space around
      {followups("[{\"label\":\"  L \",\"instruction\":\"\\u00A0I\\n\"}]"), S{{"L", "I"}}},   // members trimmed
      {followups("[]"), S{}},
      {followups(R"({"label":"L","instruction":"I"})"), S{}},                        // not an array
      {followups(R"([{"label":"L","instruction":"I","extra":1}])"), S{}},           // extra member
      {followups(R"([{"label":"L"}])"), S{}},                                        // missing member
      {followups(R"([{"label":"L","label":"M","instruction":"I"}])"), S{}},         // repeated key
      {followups(R"([{"label":"L","instruction":2}])"), S{}},                        // not a string
      {followups(R"([["L","I","x"]])"), S{}},                                        // three-element pair
      {followups(R"([{"label":"L","instruction":"I"},5])"), S{}},                    // one bad entry spoils all
      {followups(R"([{"label":"L","instruction":"I"}] x)"), S{}},                    // trailing characters
      {followups(R"([{"label":"L","instruction":"I"}])") + "x", S{}},                 // text after the closing tag
      {followups("[{\"label\":\"L\",\"instruction\":\"I\"}]\xff"), S{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_follow_up_suggestions("A" + c.block, kFinal).suggestions, c.expected) << c.block;
}

TEST(FollowUps, AcceptsAtMostThreeDistinctEntries) {
  auto entry = [](const std::string& l, const std::string& i) {
    return "{\"label\":\"" + l + "\",\"instruction\":\"" + i + "\"}";
  };
  std::string five = "[" + entry("a", "1") + "," + entry("b", "2") + "," + entry("c", "3") + "," + entry("d", "4") +
                     "," + entry("e", "5") + "]";
  // The entries d and e are valid but come after the limit of three is reached, so they are
  // dropped without spoiling the others.
  EXPECT_EQ(parse_follow_up_suggestions("A" + followups(five), kFinal).suggestions, (S{{"a", "1"}, {"b", "2"}, {"c", "3"}}));

  // A repeated label or instruction is skipped and the next valid entry takes its place; a label
  // equal to an earlier instruction is no repeat.
  std::string repeats = "[" + entry("a", "1") + "," + entry("a", "2") + "," + entry("b", "1") + "," + entry("1", "3") +
                        "," + entry("", "4") + "," + entry("c", " ") + "," + entry("d", "5") + "]";
  // Traced in order: a/1 is kept, a/2 repeats a label, b/1 repeats an instruction, and 1/3 is
  // kept. The empty label and the blank instruction are passed over, and d/5 becomes the third.
  // Unlike a wrong shape, an empty or repeated text costs only its own entry.
  EXPECT_EQ(parse_follow_up_suggestions("A" + followups(repeats), kFinal).suggestions,
            (S{{"a", "1"}, {"1", "3"}, {"d", "5"}}));
}

TEST(FollowUps, LimitsCountCharactersNotBytes) {
  // Gives 1 when the single entry is accepted and 0 when it is refused.
  auto one = [](const std::string& l, const std::string& i) {
    return parse_follow_up_suggestions(
               "A" + followups("[{\"label\":\"" + l + "\",\"instruction\":\"" + i + "\"}]"), kFinal)
        .suggestions.size();
  };
  // A label may have 80 characters: 80 times "é" passes although it takes 160 bytes.
  EXPECT_EQ(one(repeat("é", 80), "i"), 1u);
  EXPECT_EQ(one(repeat("é", 81), "i"), 0u);
  // Each emoji is one character but four UTF-8 bytes and two UTF-16 units, so 1000 of them pass
  // only if the limit of 1000 counts code points.
  EXPECT_EQ(one("l", repeat("😀", 1000)), 1u);
  EXPECT_EQ(one("l", repeat("x", 1001)), 0u);
}

TEST(FollowUps, PayloadOf8192BytesIsReadAndOneMoreIsNot) {
  // Payload: everything after the opening tag, closing tag and trailing white space included.
  std::string head = R"([{"label":"L","instruction":"I"}])";
  std::string tail = "</vrix_followups>";
  // The head has 33 bytes and the tail 17, so 8142 spaces fill the payload to exactly 8192.
  std::string pad(8192 - head.size() - tail.size(), ' ');
  std::string exact = "A\n<vrix_followups>" + head + pad + tail;
  EXPECT_EQ(parse_follow_up_suggestions(exact, kFinal).suggestions.size(), 1u);
  // White space after the closing tag is otherwise allowed, so the added space fails by size
  // alone. The oversized block is still cut from the visible text.
  auto over = parse_follow_up_suggestions(exact + " ", kFinal);
  EXPECT_TRUE(over.suggestions.empty());
  EXPECT_EQ(over.visible, "A");
}

// The comparison is on the written text, so it also fixes the order of the members.
TEST(FollowUps, JsonFormKeepsLabelFirst) {
  EXPECT_EQ(json::write(record_to_json(Suggestion{"L", "I"})), R"({"label":"L","instruction":"I"})");
}

TEST(Cues, VisibleTextAndCueLine) {
  struct Case {
    std::string text;
    AnswerParse mode;
    std::string visible;
  };
  // A cue tag counts only at the start of a line after the first one, and outside a code fence. A
  // fence closes with a run of its own character at least as long as the opening one: three
  // backticks leave a fence of four open and the block below stays text, while five close it and
  // the block is cut. The line feed before a recognised tag goes with it.
  const Case cases[] = {
      {"Answer\n", kStream, "Answer"},  // a trailing line feed goes in both modes
      {"Answer\n", kFinal, "Answer"},
      {"Answer\n<vrix_c", kStream, "Answer"},
      {"Answer\n<vrix_c", kFinal, "Answer"},
      {"Answer" + cue_block("[\"Ans\"]"), kStream, "Answer"},
      {"Answer\n<vrix_cues>[\"An", kStream, "Answer"},
      {"Answer\n<vrix_cues>[\"An", kFinal, "Answer"},  // malformed: no cues, still cut
      {"<vrix_cues>[]</vrix_cues>", kFinal, "<vrix_cues>[]</vrix_cues>"},  // the first line is text
      {"A\n <vrix_cues>[]</vrix_cues>", kFinal, "A\n <vrix_cues>[]</vrix_cues>"},  // indented
      {"A\n```\n<vrix_cues>[]</vrix_cues>\n```\nB\n", kFinal, "A\n```\n<vrix_cues>[]</vrix_cues>\n```\nB"},
      {"A\n```\ncode\n", kFinal, "A\n```\ncode\n"},  // an open fence keeps the trailing line feed
      {"A\n````\n```\n<vrix_cues>[]</vrix_cues>", kFinal, "A\n````\n```\n<vrix_cues>[]</vrix_cues>"},
      {"A\n````\n`````\n<vrix_cues>[]</vrix_cues>", kFinal, "A\n````\n`````"},  // a longer run closes
      {"A\n~~~\n```\n~~~\n<vrix_cues>[]</vrix_cues>", kFinal, "A\n~~~\n```\n~~~"},   // tildes close tildes
      {"A\n  ```py\nx\n  ```\n<vrix_cues>[]</vrix_cues>", kFinal, "A\n  ```py\nx\n  ```"},
      {"A\n``\n<vrix_cues>[]</vrix_cues>", kFinal, "A\n``"},  // two backticks open nothing
  };
  for (const auto& c : cases) {
    auto r = parse_answer_cues(c.text, c.mode);
    EXPECT_EQ(r.visible, c.visible) << c.text;
    EXPECT_TRUE(r.cues.empty()) << c.text;
  }
}

TEST(Cues, ReadsCandidatesInFinalMode) {
  struct Case {
    std::string answer;
    std::string block;
    Cues expected;
  };
  // The strings of a block are only candidates: each must be found in the answer after the
  // previous match. In "b then a" the text "a" matches at offset 7, and no "b" follows it. One
  // element that is not a string discards them all.
  const Case cases[] = {
      {"Use a hash map for O(1) lookups.", cue_block(R"(["a hash map", "O(1) lookups"])"), Cues{"a hash map", "O(1) lookups"}},
      {"b then a", cue_block(R"(["a", "b"])"), Cues{"a"}},  // "b" occurs only before "a"
      {"x y", cue_block(R"(["x", 1])"), Cues{}},           // only strings allowed
      {"x y", cue_block(R"({"x": 1})"), Cues{}},
      {"x y", cue_block(R"(["x"] ["y"])"), Cues{}},
      {"x y", cue_block(" [\"x\"] ") + " \n ", Cues{"x"}},
      {"x y", cue_block(R"(["x"])") + "\n<vrix_other>", Cues{}},  // must end with the closing tag
  };
  for (const auto& c : cases) {
    auto r = parse_answer_cues(c.answer + c.block, kFinal);
    // The block is cut from the visible text even when its content is refused or other text
    // follows it.
    EXPECT_EQ(r.visible, c.answer);
    EXPECT_EQ(r.cues, c.expected) << c.block;
    EXPECT_TRUE(parse_answer_cues(c.answer + c.block, kStream).cues.empty());
  }
}

TEST(Cues, PayloadOf8192BytesIsReadAndOneMoreIsNot) {
  std::string head = R"(["x"])";
  std::string tail = "</vrix_cues>";
  // The array has 5 bytes and the closing tag 12, so 8175 line feeds, which are white space to
  // JSON, bring the payload to 8192.
  std::string exact = "x\n<vrix_cues>" + head + std::string(8192 - head.size() - tail.size(), '\n') + tail;
  EXPECT_EQ(parse_answer_cues(exact, kFinal).cues, Cues{"x"});
  EXPECT_TRUE(parse_answer_cues(exact + "\n", kFinal).cues.empty());
}

TEST(Cues, SelectionRules) {
  struct Case {
    const char* name;
    std::string answer;
    Cues candidates;
    Cues expected;
  };
  // The search moves forward only. In "one two three four", "three" matches at offset 8, so "two"
  // at offset 4 is passed over. In "abc", "ab" ends at offset 2, so "bc" would overlap it but "c"
  // fits. The second "a" in "a b a" is skipped as a repeat; matching it at offset 4 would have
  // lost "b". With all the markers present only the original answer is searched, which leaves out
  // "Q?" from the question as well as the translation.
  const Case cases[] = {
      {"trimmed and in order", "one two three four", {" one ", "three", "two"}, {"one", "three"}},
      {"no repeats", "a b a", {"a", "a", "b"}, {"a", "b"}},
      {"skipped texts", "a<b> c\nd e", {"", "  ", "a<b", "b>", "c\nd", "e"}, {"e"}},
      {"carriage return", "a\rb c", {"a\rb", "c"}, {"c"}},
      {"at most five", "a b c d e f", {"a", "b", "c", "d", "e", "f"}, {"a", "b", "c", "d", "e"}},
      {"no overlap", "abc", {"ab", "bc", "c"}, {"ab", "c"}},
      {"translated part excluded",
       "[ORIGINAL_QUESTION]\nQ?\n[ORIGINAL_ANSWER]\nYes, Q.\n[TRANSLATED_QUESTION]\nQ fr?\n[TRANSLATED_ANSWER]\nOui, vrai.",
       {"Q?", "Oui", "vrai", "Yes"},
       {"Yes"}},
      {"no markers: the whole text", "[TRANSLATED_ANSWER] x", {"[TRANSLATED_ANSWER]"}, {"[TRANSLATED_ANSWER]"}},
      {"only the translated question marker", "a [TRANSLATED_QUESTION] b", {"b", "a"}, {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(select_answer_cues(c.answer, c.candidates), c.expected) << c.name;

  // Both candidates occur in the answer, so only length separates them: 161 characters are
  // refused, while 160, or 320 bytes, are accepted.
  std::string long_answer = repeat("é", 161);
  EXPECT_EQ(select_answer_cues(long_answer, {long_answer, repeat("é", 160)}), (Cues{repeat("é", 160)}));
}

TEST(AnswerBlocks, BothBlocksOffOneRawAnswer) {
  // The follow-ups stand last. A cue block is read only when nothing but white space follows its
  // closing tag, so the follow-ups have to be taken off before the cues are read.
  std::string raw = "Say yes.\nThen go." + cue_block(R"(["Say yes.", "go"])") +
                    followups(R"([{"label":"Why","instruction":"Explain why"}])");
  auto final_read = read_answer_blocks(raw, kFinal);
  EXPECT_EQ(final_read.visible, "Say yes.\nThen go.");
  EXPECT_EQ(final_read.cues, (Cues{"Say yes.", "go"}));
  EXPECT_EQ(final_read.suggestions, (S{{"Why", "Explain why"}}));

  // A complete cue block and a follow-up tag that has only begun are both hidden while streaming,
  // and the cues wait for the final read.
  auto partial = read_answer_blocks("Say yes.\nThen go." + cue_block(R"(["Say yes."])") + "\n<vrix_fo", kStream);
  EXPECT_EQ(partial.visible, "Say yes.\nThen go.");
  EXPECT_TRUE(partial.cues.empty());
  EXPECT_TRUE(partial.suggestions.empty());
}

TEST(AnswerDecoder, AcceptsAndRefuses) {
  std::string q1500 = repeat("😀", 749) + "ab";  // 749 × 2 + 2 units
  // Both questions have 751 code points, so only a count in UTF-16 units tells them apart: 750 × 2
  // + 1 makes 1501, one over the limit.
  std::string q1501 = repeat("😀", 750) + "a";
  struct Case {
    std::string content;
    bool ok;
    std::optional<std::string> question, answer;
    Cues cues;
  };
  // Without a question member the answer may be text or null; with one, both must be text or both
  // null. Blank text is refused, but spaces around real text are kept, as in " Because ". Cues are
  // treated leniently: elements that are not strings are dropped and a value that is not an array
  // gives none, while an extra or repeated member at the top level refuses the whole answer.
  const Case cases[] = {
      {R"({"answer":null})", true, std::nullopt, std::nullopt, {}},
      {R"({"answer":"Yes"})", true, std::nullopt, "Yes", {}},
      {R"({"question":"Why?","answer":" Because "})", true, "Why?", " Because ", {}},
      {R"({"question":null,"answer":null,"cues":null})", true, std::nullopt, std::nullopt, {}},
      {R"({"answer":"A","cues":["x",1,"y",null]})", true, std::nullopt, "A", {"x", "y"}},
      {R"({"answer":"A","cues":"x"})", true, std::nullopt, "A", {}},  // not an array: no candidates
      {R"({"answer":"A","cues":{"x":1,"x":2}})", true, std::nullopt, "A", {}},
      {"{\"question\":\"" + q1500 + "\",\"answer\":\"A\"}", true, q1500, "A", {}},
      {"{\"question\":\"" + q1501 + "\",\"answer\":\"A\"}", false, {}, {}, {}},
      {"{\"answer\":\"" + repeat("a", 24000) + "\"}", true, std::nullopt, repeat("a", 24000), {}},
      {"{\"answer\":\"" + repeat("a", 24001) + "\"}", false, {}, {}, {}},
      {R"({"question":"Why?","answer":null})", false, {}, {}, {}},
      {R"({"question":null,"answer":"A"})", false, {}, {}, {}},
      {R"({"question":"Why?"})", false, {}, {}, {}},
      {R"({"answer":" \n\u00a0"})", false, {}, {}, {}},
      {R"({"question":" ","answer":"A"})", false, {}, {}, {}},
      {R"({"answer":"A","extra":1})", false, {}, {}, {}},
      {R"({"answer":"A","answer":"B"})", false, {}, {}, {}},
      {R"({"answer":5})", false, {}, {}, {}},
      {R"(["A"])", false, {}, {}, {}},
      {"", false, {}, {}, {}},
      {"{\"answer\":\"\xff\"}", false, {}, {}, {}},
      {R"({"answer":"A"} x)", false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto r = decode_answer(c.content);
    // The assertion ends the test at a mismatch, before an empty result could be read below. The
    // message is cut to 80 bytes because some contents run to 24,000 characters.
    ASSERT_EQ(r.has_value(), c.ok) << c.content.substr(0, 80);
    if (!r) {
      EXPECT_FALSE(r.error().text.empty());
      continue;
    }
    EXPECT_EQ(r->question, c.question);
    EXPECT_EQ(r->answer, c.answer);
    EXPECT_EQ(r->cues, c.cues);
  }
}

TEST(AnswerRules, FixedLengths) {
  // Exact lengths make an edit to either text fail here unless it keeps the count, so the numbers
  // must be changed along with the rules.
  EXPECT_EQ(text::scalar_count(kFollowUpRules), 649u);
  EXPECT_EQ(text::scalar_count(kCueRules), 850u);
  for (auto rules : {kFollowUpRules, kCueRules}) EXPECT_EQ(rules.find('\n'), std::string_view::npos);
  // The tags named in the rules must be those the parsers look for, or a model that follows the
  // rules would write blocks that stay visible.
  EXPECT_NE(kFollowUpRules.find("<vrix_followups>"), std::string_view::npos);
  EXPECT_NE(kCueRules.find("</vrix_cues>"), std::string_view::npos);
}

}  // namespace
}  // namespace vrix::realtime
