// The practice coach's model-backed commands through the dispatcher against the stand-in service:
// what they send, how they read the stream and the reply records, and every refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "chat_harness.hpp"
#include "training/practice_request.hpp"
#include "training/prompts.hpp"

namespace vrix::training {
namespace {

using namespace std::chrono_literals;
using standin::Chunk;
using standin::Reply;
using test::ChatHarness;
using test::kChatToken;

// A completion stream whose content deltas make up `text`, cut in three, then the usage event and
// the end line.
Reply model_reply(const std::string& text) {
  // Rounded up past a third, so there are at most three pieces and the step is never 0: 10 bytes
  // give 4, 4 and 2. An empty text gives no delta at all. The cuts fall anywhere in the JSON, so
  // the reader must join the deltas before parsing.
  const auto third = text.size() / 3 + 1;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size(); at += third) lines.push_back(standin::openai_delta_line(text.substr(at, third)));
  // This event has an empty choices list, so a reader that takes the first choice of every event
  // without looking would fail here.
  lines.push_back("data: {\"choices\":[],\"usage\":{\"total_tokens\":3}}\n\n");
  lines.emplace_back(standin::kDoneLine);
  return standin::sse_reply(lines);
}

// A valid request with context, documents and companyBrief left out, which this command allows.
// Tests change one member at a time from here.
json::Value prep_request() { return {{"kind", "interview"}, {"language", "en"}, {"target", "Backend engineer"}}; }
// The smallest conversation a review accepts: two turns, one of them from the user.
json::Value review_request() {
  return {{"kind", "interview"},
          {"language", "en"},
          {"target", "Backend engineer"},
          {"turns", json::Value::array({json::Value{{"role", "assistant"}, {"text", "Tell me about a project."}},
                                        json::Value{{"role", "user"}, {"text", "I led the billing rewrite."}}})}};
}
// Valid with zero to five exchanges; asking to finish needs at least one. Unlike in the
// preparation request, context has to be present here, as leaving it out is a decoding error.
json::Value turn_request(std::size_t exchanges = 0, bool finish = false) {
  json::Value list = json::Value::array();
  for (std::size_t i = 0; i < exchanges; ++i) list.push_back({{"question", "Q" + std::to_string(i)}, {"answer", "A"}});
  return {{"kind", "meeting"}, {"depth", 2},          {"language", "fr"},
          {"target", "Budget"}, {"context", "Q3 plan"}, {"exchanges", list}, {"finish", finish}};
}

// A reply that passes the strict reader as it stands. Some cases wrap it in a fence or add prose
// to show that the same value is then refused.
const std::string kSheet =
    R"({"overview":"Know the product.","likelyQuestions":["Why us?"],"questionsToAsk":["Team size?"],"stories":[],"watchOuts":[]})";
const std::string kReview =
    R"({"summary":"Clear.","strengths":["Structure"],"gaps":["Figures"],"priorities":["Add results"],"questions":[{"question":"Project?","note":"Good.","retry":false}],"followUp":""})";

struct Practice : ::testing::Test {
  // Shortened time limits. The one for a turn is the smallest because the test of a stalled
  // service waits it out twice.
  ChatHarness h{chat::ChatLimits{}, [](shell::Application& a) {
                  a.tuning().set(std::make_shared<TrainingLimits>(TrainingLimits{.prep_sheet = 2s, .review = 2s, .turn = 300ms}));
                }};

  // The token is passed on exactly as given, including blanks, since several tests depend on what
  // the command does with them.
  shell::CommandAnswer call(const std::string& command, const json::Value& request, const std::string& token = kChatToken) {
    return h.app->invoke(command, json::write(json::Value{{"request", request}, {"token", token}}));
  }
  void reply(Reply r) { h.queue(chat::kOpenAiStreamPath, std::move(r)); }
  // Counts from the start of the test, so a test with several calls compares it with an earlier
  // count.
  std::size_t sent() { return h.server.requests_to(chat::kOpenAiStreamPath).size(); }
};

TEST_F(Practice, TheRequestIsSentAsTheServiceReadsIt) {
  reply(model_reply(kSheet));
  json::Value request = prep_request();
  // The kind may also come as an object with the variant's name and null. It is sent on as the
  // plain string "meeting".
  request["kind"] = json::Value{{"meeting", nullptr}};
  // An explicit null here and the missing documents member both reach the service as null, while
  // the empty company brief below stays an empty string.
  request["context"] = nullptr;
  request["companyBrief"] = "";
  request["score"] = 5;  // not a member of the record: never passed on
  ASSERT_TRUE(call("practice_prep_sheet", request).ok);

  auto requests = h.server.requests_to(chat::kOpenAiStreamPath);
  ASSERT_EQ(requests.size(), 1u);
  // The members stand in the record's order and unknown ones are gone. This text is itself the
  // content of a message, so it is written as JSON a second time below, with its quotes escaped.
  const std::string user =
      R"({"kind":"meeting","language":"en","target":"Backend engineer","context":null,"documents":null,"companyBrief":""})";
  // The whole body is compared as text, so a change in member order, token limit, model or stream
  // options fails here.
  EXPECT_EQ(requests[0].body,
            R"({"max_completion_tokens":1000,"messages":[{"content":)" + json::write(json::Value(std::string(prep_sheet_prompt()))) +
                R"(,"role":"system"},{"content":)" + json::write(json::Value(user)) +
                R"(,"role":"user"}],"model":"gpt-4o-mini","stream":true,"stream_options":{"include_usage":true}})");
  // Leaves out the headers that belong to the HTTP exchange itself; the rest must match in number
  // and in order.
  std::vector<std::string> names;
  for (const auto& n : requests[0].header_names())
    if (n != "host" && n != "accept" && n != "content-length") names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"authorization", "x-app-client", "x-vrix-usage-feature", "content-type"}));
  EXPECT_EQ(requests[0].header("x-vrix-usage-feature"), "ask");
}

TEST_F(Practice, TheTokenIsCheckedTrimmedAndSentAsReceived) {
  // Blank: refused before the request's own faults and before anything is sent.
  json::Value bad = prep_request();
  bad["language"] = "EN";
  // The token holds a space, a tab and the ideographic space U+3000, so blankness is not limited
  // to ASCII characters. The request's bad language would give another code if it were checked
  // first.
  EXPECT_EQ(test::answer_error(call("practice_prep_sheet", bad, " \t\u3000")), "training_not_authenticated");
  EXPECT_EQ(test::answer_error(call("training_turn", turn_request(), "")), "training_not_authenticated");
  EXPECT_EQ(sent(), 0u);
  // Blanks around a token pass the check and go out with it; the service refuses that token, and
  // its own error text is the answer.
  auto answer = call("practice_review", review_request(), std::string(" ") + kChatToken);
  // Unlike a blank token, this one leads to a request, and the service's message is passed on
  // instead of a code of the command.
  EXPECT_EQ(test::answer_error(answer), "UNAUTHORIZED: Invalid session token (401 Unauthorized)");
  auto requests = h.server.requests_to(chat::kOpenAiStreamPath);
  ASSERT_EQ(requests.size(), 1u);
  // Two spaces: one belongs to the "Bearer " prefix, the other is the token's own and was not
  // trimmed away.
  EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer  ") + kChatToken);
}

// Each request check at its boundary: refused with the command's code and nothing sent, or sent.
TEST_F(Practice, RequestChecksAtTheirBoundaries) {
  // One letter, two bytes in UTF-8. 500 of them make exactly 1,000 bytes, which shows that the
  // limits count bytes and not letters.
  const std::string e_acute = "\xC3\xA9";
  auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // Roles alternate starting with the assistant, so a list needs two entries to hold a user turn.
  // Passing a role gives it to every entry.
  auto turns = [](std::size_t n, std::size_t text_bytes, const char* role_of_all = nullptr) {
    json::Value list = json::Value::array();
    for (std::size_t i = 0; i < n; ++i)
      list.push_back({{"role", role_of_all ? role_of_all : (i % 2 ? "user" : "assistant")}, {"text", std::string(text_bytes, 'x')}});
    return list;
  };
  struct Case {
    const char* name;
    const char* command;
    json::Value request;
    bool accepted;
  };
  // The base is taken by value, so each case changes its own copy and the others keep the valid
  // request.
  auto with = [](json::Value base, const char* key, json::Value v) {
    base[key] = std::move(v);
    return base;
  };
  // Refused cases are built to break one rule. The single turn is a user's, so that only the count
  // is wrong, and the text total of 80,001 comes from 10 × 7,273 + 7,271 with each text far below
  // the 8,001 that is refused alone.
  const Case cases[] = {
      {"upper-case language", "practice_prep_sheet", with(prep_request(), "language", "EN"), false},
      {"language with a blank", "practice_prep_sheet", with(prep_request(), "language", " en"), false},
      {"language with a region", "practice_prep_sheet", with(prep_request(), "language", "en-US"), false},
      {"Icelandic", "practice_prep_sheet", with(prep_request(), "language", "is"), true},
      {"Persian", "practice_prep_sheet", with(prep_request(), "language", "fa"), true},
      {"target of 1,000 bytes in two-byte letters", "practice_prep_sheet", with(prep_request(), "target", repeat(e_acute, 500)), true},
      {"target of 1,001 bytes", "practice_prep_sheet", with(prep_request(), "target", repeat(e_acute, 500) + "a"), false},
      {"blank target", "practice_prep_sheet", with(prep_request(), "target", " \n "), false},
      {"documents of 20,000 bytes", "practice_prep_sheet", with(prep_request(), "documents", std::string(20'000, 'd')), true},
      {"documents of 20,001 bytes", "practice_prep_sheet", with(prep_request(), "documents", std::string(20'001, 'd')), false},
      {"context of 8,001 bytes", "practice_prep_sheet", with(prep_request(), "context", std::string(8'001, 'c')), false},
      {"company brief of 8,001 bytes", "practice_prep_sheet", with(prep_request(), "companyBrief", std::string(8'001, 'c')), false},
      {"one turn", "practice_review", with(review_request(), "turns", turns(1, 10, "user")), false},
      {"81 turns", "practice_review", with(review_request(), "turns", turns(81, 10)), false},
      {"turn texts of 80,000 bytes", "practice_review", with(review_request(), "turns", turns(10, 8'000)), true},
      {"turn texts of 80,001 bytes", "practice_review",
       with(review_request(), "turns", [&] { auto t = turns(11, 7'273); t[10]["text"] = std::string(7'271, 'y'); return t; }()), false},
      {"no user turn", "practice_review", with(review_request(), "turns", turns(2, 10, "assistant")), false},
      {"a role written User", "practice_review", with(review_request(), "turns", turns(2, 10, "User")), false},
      {"a turn text of spaces", "practice_review",
       with(review_request(), "turns", [&] { auto t = turns(2, 10); t[1]["text"] = "   "; return t; }()), false},
      {"a turn text of 8,001 bytes", "practice_review", with(review_request(), "turns", turns(2, 8'001)), false},
      {"six earlier priorities", "practice_review",
       with(review_request(), "previousPriorities", json::Value::array({"a", "b", "c", "d", "e", "f"})), false},
      {"an empty earlier priority", "practice_review", with(review_request(), "previousPriorities", json::Value::array({""})), true},
      {"no exchange, asked to finish", "training_turn", turn_request(0, true), false},
      {"six exchanges", "training_turn", turn_request(6), false},
      {"depth 0", "training_turn", with(turn_request(), "depth", 0), false},
      {"depth 4", "training_turn", with(turn_request(), "depth", 4), false},
      {"documents of 64,001 bytes", "training_turn", with(turn_request(), "documents", std::string(64'001, 'd')), false},
      {"an answer of 16,001 bytes", "training_turn",
       [&] { auto r = turn_request(1); r["exchanges"][0]["answer"] = std::string(16'001, 'a'); return r; }(), false},
      {"a user message over 160,000 bytes", "training_turn",
       [&] {
         // The parts add up to 64,000 + 16,000 + 5 × (8,000 + 16,000) = 200,000 bytes. The
         // documents and the answers are each one byte below the sizes refused above, so it is the
         // total that goes too far.
         auto r = turn_request(5);
         r["documents"] = std::string(64'000, 'd');
         r["context"] = std::string(16'000, 'c');
         for (auto& e : r["exchanges"]) {
           e["question"] = std::string(8'000, 'q');
           e["answer"] = std::string(16'000, 'a');
         }
         return r;
       }(),
       false},
  };
  // Pairs of a command and its refusal code, which is why the lookup below moves in steps of two.
  const std::string codes[] = {"practice_prep_sheet", "practice_prep_invalid_request", "practice_review",
                               "practice_review_invalid_request", "training_turn", "training_invalid_request"};
  for (const auto& c : cases) {
    const std::size_t before = sent();
    auto answer = call(c.command, c.request);
    std::string code;
    for (std::size_t i = 0; i < 6; i += 2)
      if (codes[i] == c.command) code = codes[i + 1];
    if (c.accepted) {
      EXPECT_TRUE(answer.ok) << c.name << ": " << test::answer_error(answer);
      // Exactly one more, so an accepted request is neither split up nor repeated.
      EXPECT_EQ(sent(), before + 1) << c.name;
    } else {
      EXPECT_EQ(test::answer_error(answer), code) << c.name;
      EXPECT_EQ(sent(), before) << c.name;
    }
  }
}

// Separates requests that can't be decoded from those that decode but break a rule: the first are
// reported as a bad argument, the second with the command's own code.
TEST_F(Practice, MalformedRequestsAreArgumentErrorsBeforeAnyCheck) {
  auto with = [](json::Value base, const char* key, json::Value v) {
    base[key] = std::move(v);
    return base;
  };
  // Depths 256, -1 and 2.5 can't be read into the field at all. Depths 0 and 4 can, and the
  // boundary test expects training_invalid_request for them.
  const std::pair<const char*, json::Value> cases[] = {
      {"depth 256", with(turn_request(), "depth", 256)},
      {"depth -1", with(turn_request(), "depth", -1)},
      {"depth 2.5", with(turn_request(), "depth", 2.5)},
      {"a kind with a value", with(turn_request(), "kind", json::Value{{"meeting", 1}})},
      {"an empty kind object", with(turn_request(), "kind", json::Value::object())},
      {"a capitalised kind", with(turn_request(), "kind", "Interview")},
      {"no context", [] { auto r = turn_request(); r.erase("context"); return r; }()},
  };
  for (const auto& [name, request] : cases) {
    // A blank token too: decoding comes before the token check.
    auto answer = call("training_turn", request, " ");
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_NE(test::answer_error(answer), "training_not_authenticated") << name;
    // The message has to name the argument at fault, "request", so the caller can tell it from a
    // problem with the token.
    EXPECT_NE(test::answer_error(answer).find("request"), std::string::npos) << name << ": " << test::answer_error(answer);
  }
  // Names are matched with their case, and the message lists the accepted ones.
  EXPECT_NE(test::answer_error(call("training_turn", with(turn_request(), "kind", "Interview"))).find("unknown variant `Interview`, expected `interview` or `meeting`"),
            std::string::npos);
  EXPECT_EQ(sent(), 0u);
}

TEST_F(Practice, PreparationSheetsAreReadStrictlyAndCut) {
  // Builds ["Q1", ..., "Q9"], one more entry than a sheet keeps.
  std::string nine = "[";
  for (int i = 1; i <= 9; ++i) nine += (i > 1 ? ",\"Q" : "\"Q") + std::to_string(i) + "\"";
  nine += "]";
  // The reader is strict about members and sizes but not about order, and a story may come as an
  // array, read as title and then pitch. Entries are checked before the list is cut: nine good
  // questions become eight, but a blank ninth refuses the whole reply although it would have been
  // dropped.
  struct Case {
    const char* name;
    std::string text;
    std::optional<json::Value> sheet;  // none: refused
  } cases[] = {
      {"members in another order, blanks kept",
       R"({"watchOuts":[],"stories":[["Billing"," Cut costs by a third. "]],"questionsToAsk":[],"likelyQuestions":[],"overview":"  Know the product. "})",
       json::Value{{"overview", "  Know the product. "}, {"likelyQuestions", json::Value::array()}, {"questionsToAsk", json::Value::array()},
                   {"stories", json::Value::array({json::Value{{"title", "Billing"}, {"pitch", " Cut costs by a third. "}}})},
                   {"watchOuts", json::Value::array()}}},
      {"nine likely questions", R"({"overview":"o","likelyQuestions":)" + nine + R"(,"questionsToAsk":[],"stories":[],"watchOuts":[]})", std::nullopt},
      {"nine likely questions, the ninth blank",
       R"({"overview":"o","likelyQuestions":["1","2","3","4","5","6","7","8"," "],"questionsToAsk":[],"stories":[],"watchOuts":[]})", std::nullopt},
      {"an extra member", R"({"overview":"o","likelyQuestions":[],"questionsToAsk":[],"stories":[],"watchOuts":[],"note":"x"})", std::nullopt},
      {"a story with an extra member",
       R"({"overview":"o","likelyQuestions":[],"questionsToAsk":[],"stories":[{"title":"t","pitch":"p","year":1}],"watchOuts":[]})", std::nullopt},
      {"a pitch of 901 bytes",
       R"({"overview":"o","likelyQuestions":[],"questionsToAsk":[],"stories":[{"title":"t","pitch":")" + std::string(901, 'p') + R"("}],"watchOuts":[]})",
       std::nullopt},
      {"watchOuts null", R"({"overview":"o","likelyQuestions":[],"questionsToAsk":[],"stories":[],"watchOuts":null})", std::nullopt},
      {"watchOuts missing", R"({"overview":"o","likelyQuestions":[],"questionsToAsk":[],"stories":[]})", std::nullopt},
      {"a blank overview", R"({"overview":" ","likelyQuestions":[],"questionsToAsk":[],"stories":[],"watchOuts":[]})", std::nullopt},
      {"a fenced reply", "```json\n" + kSheet + "\n```", std::nullopt},
      {"prose after the value", kSheet + " Good luck!", std::nullopt},
      {"an empty reply", "", std::nullopt},
  };
  // Nine valid likely questions are cut to eight, not refused.
  cases[1].sheet = json::Value{{"overview", "o"}, {"likelyQuestions", json::Value::array({"Q1", "Q2", "Q3", "Q4", "Q5", "Q6", "Q7", "Q8"})},
                               {"questionsToAsk", json::Value::array()}, {"stories", json::Value::array()}, {"watchOuts", json::Value::array()}};
  // Each case queues its reply just before its call, so reply and case stay paired even after a
  // refusal.
  for (const auto& c : cases) {
    reply(model_reply(c.text));
    auto answer = call("practice_prep_sheet", prep_request());
    if (c.sheet) {
      ASSERT_TRUE(answer.ok) << c.name << ": " << test::answer_error(answer);
      EXPECT_EQ(test::answer_value(answer), *c.sheet) << c.name;
    } else {
      EXPECT_EQ(test::answer_error(answer), "practice_prep_invalid_reply") << c.name;
    }
  }
  // The answer's members come in the sheet's order.
  reply(model_reply(kSheet));
  auto answer = call("practice_prep_sheet", prep_request());
  // Position 1 is directly after the opening brace. Comparing parsed values above says nothing
  // about order, so this looks at the raw text; sorted by name, likelyQuestions would come first.
  EXPECT_EQ(answer.value.text.find("\"overview\""), 1u);
}

TEST_F(Practice, ReviewsAreReadStrictlyAndCut) {
  // Adds members to a review that lacks strengths, so each case has to supply that list. The text
  // passed in must start with a comma, as it follows the questions member.
  auto review_with = [](const std::string& members) {
    return R"({"summary":"Clear.","gaps":[],"priorities":[],"questions":[])" + members + "}";
  };
  // Two more than a review keeps, so the accepted case below ends with five.
  const std::string seven = R"("strengths":["1","2","3","4","5","6","7"])";
  // Leaving followUp out is allowed and answers an empty string, but null is refused. As with the
  // sheets, a blank entry past the cut still refuses the reply, and so does an unknown member.
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // The length of the list after the cut, read only for accepted replies.
    std::size_t strengths = 0;
    std::string follow_up;
  } cases[] = {
      {"no followUp", review_with(R"(,"strengths":[])"), true, 0, ""},
      {"followUp null", review_with(R"(,"strengths":[],"followUp":null)"), false},
      {"seven strengths", review_with("," + seven + R"(,"followUp":" kept ")"), true, 5, " kept "},
      {"seven strengths, the seventh blank", review_with(R"(,"strengths":["1","2","3","4","5","6",""])"), false},
      {"a score besides", review_with(R"(,"strengths":[],"score":7)"), false},
      {"retry as a text", R"({"summary":"s","strengths":[],"gaps":[],"priorities":[],"questions":[{"question":"q","note":"n","retry":"yes"}]})", false},
      {"a note of 1,201 bytes",
       R"({"summary":"s","strengths":[],"gaps":[],"priorities":[],"questions":[{"question":"q","note":")" + std::string(1'201, 'n') + R"(","retry":true}]})",
       false},
      {"a summary of 1,200 bytes", R"({"summary":")" + std::string(1'200, 's') + R"(","strengths":[],"gaps":[],"priorities":[],"questions":[]})", true},
  };
  for (const auto& c : cases) {
    reply(model_reply(c.text));
    auto answer = call("practice_review", review_request());
    if (!c.ok) {
      EXPECT_EQ(test::answer_error(answer), "practice_review_invalid_reply") << c.name;
      // A refused reply has no value to inspect, so the checks below are skipped.
      continue;
    }
    ASSERT_TRUE(answer.ok) << c.name << ": " << test::answer_error(answer);
    auto value = test::answer_value(answer);
    EXPECT_EQ(value["strengths"].size(), c.strengths) << c.name;
    // Compared with its blanks: " kept " comes back untrimmed, unlike the text of a training turn.
    EXPECT_EQ(value["followUp"], c.follow_up) << c.name;
  }
}

TEST_F(Practice, TurnsAnswerTheTrimmedTextWithinTheirKindsLimit) {
  // Wraps the text in the one-member object a turn expects; the JSON writer escapes the line feeds
  // that some cases contain.
  auto content = [](const std::string& text) { return json::write(json::Value{{"text", text}}); };
  // A turn is a review once there are five exchanges or the caller asks to finish, and a question
  // otherwise. The kind sets the limit: 8,001 bytes are too many for a question but fine for a
  // review, which is refused at 16,001. Sizes are measured after trimming, so 8,000 letters
  // between two blanks still pass.
  struct Case {
    const char* name;
    json::Value request;
    std::string text;
    // The full answer expected, with the flag that tells a review from a question; none means the
    // reply is refused.
    std::optional<json::Value> reply;
  } cases[] = {
      {"first question", turn_request(0), content("  What drew you here?\n"), json::Value{{"text", "What drew you here?"}, {"review", false}}},
      {"four exchanges: a question", turn_request(4), content("Next?"), json::Value{{"text", "Next?"}, {"review", false}}},
      {"five exchanges: the review", turn_request(5), content("Well done."), json::Value{{"text", "Well done."}, {"review", true}}},
      {"asked to finish after two", turn_request(2, true), content("Short review."), json::Value{{"text", "Short review."}, {"review", true}}},
      {"question of 8,000 bytes", turn_request(1), content(" " + std::string(8'000, 'q') + " "),
       json::Value{{"text", std::string(8'000, 'q')}, {"review", false}}},
      {"question of 8,001 bytes", turn_request(1), content(std::string(8'001, 'q')), std::nullopt},
      {"review of 8,001 bytes", turn_request(5), content(std::string(8'001, 'r')), json::Value{{"text", std::string(8'001, 'r')}, {"review", true}}},
      {"review of 16,001 bytes", turn_request(5), content(std::string(16'001, 'r')), std::nullopt},
      {"a second member", turn_request(1), R"({"text":"Q?","review":true})", std::nullopt},
      {"a blank text", turn_request(1), content(" \n "), std::nullopt},
  };
  for (const auto& c : cases) {
    reply(model_reply(c.text));
    auto answer = call("training_turn", c.request);
    if (c.reply) {
      ASSERT_TRUE(answer.ok) << c.name << ": " << test::answer_error(answer);
      EXPECT_EQ(test::answer_value(answer), *c.reply) << c.name;
    } else {
      EXPECT_EQ(test::answer_error(answer), "training_invalid_reply") << c.name;
    }
  }
  // The system prompt carries the line of the turn's kind.
  auto requests = h.server.requests_to(chat::kOpenAiStreamPath);
  // Every case sends one request, so request i belongs to case i. The size is asserted because
  // indexes 1 and 2 are read below.
  ASSERT_GE(requests.size(), 3u);
  auto system_of = [&](std::size_t i) { return json::parse(requests[i].body)->value["messages"][0]["content"].get<std::string>(); };
  // Case 1 has four exchanges and is still a question; case 2 has five and is the review, so the
  // two sides of the switch are compared.
  EXPECT_EQ(system_of(1), training_turn_prompt(false));
  EXPECT_EQ(system_of(2), training_turn_prompt(true));
}

TEST_F(Practice, AStalledServiceEndsWithTheNetworkCode) {
  // The first reply never gets as far as its headers, the second stops after headers and one
  // delta. The time limit has to cover both waits.
  Reply no_head;
  no_head.stall = true;
  Reply stalls_mid_stream;
  stalls_mid_stream.headers.emplace_back("Content-Type", "text/event-stream");
  // The delta holds the start of a JSON object. It must end as a network error, not as an invalid
  // reply made from the part received.
  stalls_mid_stream.chunks.push_back(Chunk{0ms, standin::openai_delta_line("{\"text\":"), true});
  for (auto r : {no_head, stalls_mid_stream}) {
    reply(r);
    // Each call ends through the 300 ms turn limit set in the fixture, so the test needs well
    // under a second of waiting.
    EXPECT_EQ(test::answer_error(call("training_turn", turn_request())), "training_network_error");
  }
}

TEST_F(Practice, TheStandInAnswersEachCommandWithAValidReply) {
  EXPECT_TRUE(call("practice_prep_sheet", prep_request()).ok);
  auto review = call("practice_review", review_request());
  ASSERT_TRUE(review.ok) << test::answer_error(review);
  EXPECT_FALSE(test::answer_value(review)["summary"].get<std::string>().empty());
  auto first = call("training_turn", turn_request());
  ASSERT_TRUE(first.ok) << test::answer_error(first);
  EXPECT_EQ(test::answer_value(first)["review"], false);
  auto last = call("training_turn", turn_request(5));
  ASSERT_TRUE(last.ok) << test::answer_error(last);
  EXPECT_EQ(test::answer_value(last)["review"], true);
}

}  // namespace
}  // namespace vrix::training
