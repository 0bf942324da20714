// Company research through the dispatcher against the stand-in service: what is checked and sent,
// how the service's answer is read, and every refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "account/service_api.hpp"
#include "chat_harness.hpp"
#include "context_route.hpp"
#include "training/practice_request.hpp"

namespace vrix::training {
namespace {

using namespace std::chrono_literals;
using standin::Chunk;
using standin::Reply;
using test::ChatHarness;
using test::kChatToken;

constexpr std::string_view kPath = standin::kCompanyResearchPath;

// Appends the whole string n times, so a two-byte UTF-8 letter stays intact; the std::string(n, c)
// constructor can only repeat a single byte. With n = 0 the result is empty.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct CompanyResearch : ::testing::Test {
  std::shared_ptr<TrainingLimits> limits = std::make_shared<TrainingLimits>();
  ChatHarness h{chat::ChatLimits{}, [this](shell::Application& a) { a.tuning().set(limits); }};

  // Builds the argument text from JSON values. Such a value cannot express a member written twice,
  // so tests of malformed arguments go through call_text instead.
  shell::CommandAnswer call(const json::Value& request, const std::string& token = kChatToken) {
    return h.app->invoke("research_company", json::write(json::Value{{"request", request}, {"token", token}}));
  }
  // Passes the argument text on exactly as written, without parsing it first.
  shell::CommandAnswer call_text(const std::string& args) { return h.app->invoke("research_company", args); }
  // Sets the service's answer for a coming request, so it has to run before the call that is meant
  // to receive it.
  void reply(Reply r) { h.queue(kPath, std::move(r)); }
  // Counts every request to the path since the fixture was built, so a loop over cases has to
  // compare with an earlier reading.
  std::size_t sent() { return h.server.requests_to(kPath).size(); }
  // Needs at least one request to have arrived, since back() on an empty list is undefined.
  std::string last_body() { return h.server.requests_to(kPath).back().body; }
};

TEST_F(CompanyResearch, TheBodyHoldsOnlyTheGivenTrimmedMembers) {
  // One letter in two bytes of UTF-8. 200 of them are 400 bytes and still pass while 201 are
  // refused, which shows that the limit of 200 counts letters, not bytes.
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    const char* name;
    json::Value request;
    std::optional<std::string> body;  // none: refused before anything is sent
  };
  const Case cases[] = {
      {"a company with blanks, a blank role", {{"company", "  Acme\u3000"}, {"role", " \t"}, {"url", nullptr}}, R"({"company":"Acme"})"},
      {"only a link", {{"url", "https://acme.test/jobs/1"}}, R"({"url":"https://acme.test/jobs/1"})"},
      {"a link that is only the scheme", {{"url", "http://"}}, R"({"url":"http://"})"},
      {"all three, written unsorted", {{"url", " https://a.test "}, {"role", " Engineer "}, {"company", "Acme"}},
       R"({"company":"Acme","role":"Engineer","url":"https://a.test"})"},
      {"other members are not passed on", {{"company", "Acme"}, {"notes", "x"}}, R"({"company":"Acme"})"},
      {"200 two-byte letters", {{"company", repeat(e_acute, 200)}}, R"({"company":")" + repeat(e_acute, 200) + R"("})"},
      {"201 letters", {{"company", repeat(e_acute, 201)}}, std::nullopt},
      {"a role of 301 letters", {{"company", "Acme"}, {"role", std::string(301, 'r')}}, std::nullopt},
      {"a link of 2,048 letters", {{"url", "https://" + std::string(2'040, 'u')}},
       R"({"url":"https://)" + std::string(2'040, 'u') + R"("})"},
      {"a link of 2,049 letters", {{"url", "https://" + std::string(2'041, 'u')}}, std::nullopt},
      {"only a role", {{"role", "Engineer"}}, std::nullopt},
      {"a blank company and no link", {{"company", " \n "}, {"role", "Engineer"}}, std::nullopt},
      {"nothing at all", json::Value::object(), std::nullopt},
      {"an upper-case scheme", {{"url", "HTTPS://acme.test"}}, std::nullopt},
      {"another scheme", {{"company", "Acme"}, {"url", "ftp://acme.test"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The harness is shared by all the cases, so what counts is the change in the number of
    // requests, not the number itself.
    const std::size_t before = sent();
    auto answer = call(c.request);
    if (c.body) {
      EXPECT_TRUE(answer.ok) << c.name << ": " << test::answer_error(answer);
      // Stops the test when nothing was sent; otherwise last_body would show an earlier case's
      // request or read from an empty list.
      ASSERT_EQ(sent(), before + 1) << c.name;
      EXPECT_EQ(last_body(), *c.body) << c.name;
    } else {
      EXPECT_EQ(test::answer_error(answer), "company_research_invalid_request") << c.name;
      // An unchanged count proves that the refusal came from the application itself and not from
      // the service.
      EXPECT_EQ(sent(), before) << c.name;
    }
  }
  // Refused cases send nothing, so the last request is the one with the link of 2,048 letters, the
  // last accepted case.
  auto request = h.server.requests_to(kPath).back();
  std::vector<std::string> names;
  for (const auto& n : request.header_names())
    if (n != "host" && n != "accept" && n != "content-length") names.push_back(n);
  // Comparing the complete remaining list, after host, accept and content-length are left out,
  // makes the test fail on an additional header as well as on a missing or reordered one.
  EXPECT_EQ(names, (std::vector<std::string>{"authorization", "x-app-client", "content-type"}));
  EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kChatToken);
  EXPECT_EQ(request.header("x-app-client"), account::app_client_value());
}

TEST_F(CompanyResearch, TheTokenAndTheArgumentsAreCheckedBeforeAnythingIsSent) {
  // A blank token comes before the request's own faults.
  EXPECT_EQ(test::answer_error(call({{"role", "only"}}, " \t")), "training_not_authenticated");
  // Argument errors come before the token check.
  const std::pair<const char*, std::string> malformed[] = {
      {"a company given twice", R"({"request":{"company":"A","company":"B"},"token":" "})"},
      {"a numeric company", R"({"request":{"company":42},"token":" "})"},
      {"a request that is a text", R"({"request":"Acme","token":" "})"},
      {"no request", R"({"token":" "})"},
      {"a numeric token", R"({"request":{"company":"Acme"},"token":7})"},
  };
  // Where the token is blank, a token check that ran first would answer
  // training_not_authenticated; the "invalid args" text therefore proves the order of the two
  // checks.
  for (const auto& [name, args] : malformed) {
    const std::string error = test::answer_error(call_text(args));
    EXPECT_TRUE(error.starts_with("invalid args `")) << name << ": " << error;
    EXPECT_NE(error.find("for command `research_company`"), std::string::npos) << name << ": " << error;
  }
  EXPECT_NE(test::answer_error(call_text(malformed[0].second)).find("duplicate field `company`"), std::string::npos);
  // Covers the whole test, the blank token at the top included, because the fixture's server is
  // new.
  EXPECT_EQ(sent(), 0u);
}

TEST_F(CompanyResearch, TheAnswerIsTheTrimmedTextWithAtMostEightReadableSources) {
  // Makes n sources numbered from 0, so that a shortened list shows which entries were kept.
  auto sources = [](std::size_t n) {
    json::Value list = json::Value::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back({{"title", "T" + std::to_string(i)}, {"url", "https://s.test/" + std::to_string(i)}});
    return list;
  };
  // The expected result for ten sources: T0 to T7, so the first eight stay and the last two are
  // dropped.
  auto eight = sources(8);
  struct Case {
    const char* name;
    std::string body;
    std::optional<json::Value> answer;  // none: the error below
    std::string error = "";
  };
  // 2 + 20,000 + 2 = 20,004 bytes as sent but exactly 20,000 once trimmed, so accepting it proves
  // that the limit is applied after trimming.
  const std::string padded_max = " \n" + std::string(20'000, 'c') + "\t ";
  // Two rules are easy to miss here. A single unreadable source empties the whole list, even when
  // its neighbour is fine, yet the text is still answered. A source may also be a [title, url]
  // pair, and unknown members such as `rank` are dropped. In the last case the padding alone fills
  // 1 MiB, so the members around it push the body over the limit.
  const Case cases[] = {
      {"20,000 bytes once trimmed", json::write(json::Value{{"contextText", padded_max}}),
       json::Value{{"contextText", std::string(20'000, 'c')}, {"sources", json::Value::array()}}},
      {"20,001 bytes once trimmed", json::write(json::Value{{"contextText", std::string(20'001, 'c')}}), std::nullopt, "company_research_empty"},
      {"a blank text", R"({"contextText":" \n ","sources":[]})", std::nullopt, "company_research_empty"},
      {"no text", R"({"sources":[]})", std::nullopt, "company_research_empty"},
      {"a numeric text", R"({"contextText":5})", std::nullopt, "company_research_empty"},
      {"an array", R"([{"contextText":"Acme"}])", std::nullopt, "company_research_empty"},
      {"not JSON", "<html>busy</html>", std::nullopt, "company_research_invalid_reply"},
      {"ten sources", json::write(json::Value{{"contextText", "Acme"}, {"sources", sources(10)}}),
       json::Value{{"contextText", "Acme"}, {"sources", eight}}},
      {"a source without url", R"({"contextText":"Acme","sources":[{"title":"A","url":"https://a.test"},{"title":"B"}]})",
       json::Value{{"contextText", "Acme"}, {"sources", json::Value::array()}}},
      {"a source with a url given twice", R"({"contextText":"Acme","sources":[{"title":"A","url":"x","url":"y"}]})",
       json::Value{{"contextText", "Acme"}, {"sources", json::Value::array()}}},
      {"a numeric title", R"({"contextText":"Acme","sources":[{"title":1,"url":"x"}]})",
       json::Value{{"contextText", "Acme"}, {"sources", json::Value::array()}}},
      {"sources not a list", R"({"contextText":"Acme","sources":{"title":"A","url":"x"}})",
       json::Value{{"contextText", "Acme"}, {"sources", json::Value::array()}}},
      {"pairs and extra members", R"({"contextText":"Acme","sources":[["A","https://a.test"],{"url":"u","title":"B","rank":1}]})",
       json::Value{{"contextText", "Acme"},
                   {"sources", json::Value::array({json::Value{{"title", "A"}, {"url", "https://a.test"}}, json::Value{{"title", "B"}, {"url", "u"}}})}}},
      {"a body over 1 MiB", R"({"contextText":"Acme","padding":")" + std::string(1024 * 1024, 'p') + R"("})", std::nullopt,
       "company_research_invalid_reply"},
  };
  for (const auto& c : cases) {
    reply(Reply::json(200, c.body));
    auto answer = call({{"company", "Acme"}});
    if (c.answer) {
      ASSERT_TRUE(answer.ok) << c.name << ": " << test::answer_error(answer);
      EXPECT_EQ(test::answer_value(answer), *c.answer) << c.name;
    } else {
      EXPECT_EQ(test::answer_error(answer), c.error) << c.name;
    }
  }
  // The members come in the result's order, each source's too.
  reply(Reply::json(200, R"({"sources":[{"url":"https://a.test","title":"A"}],"contextText":" Acme "})"));
  // Compares the raw answer text, because the order of members is the point: the service wrote
  // sources before contextText and url before title, and both come out the other way round.
  EXPECT_EQ(call({{"company", "Acme"}}).value.text, R"({"contextText":"Acme","sources":[{"title":"A","url":"https://a.test"}]})");
}

TEST_F(CompanyResearch, ServiceAndNetworkFailuresHaveTheirOwnTexts) {
  // A refused token: the service's own error text.
  EXPECT_EQ(test::answer_error(call({{"company", "Acme"}}, "someone-else")), "Chat API error: 401 Unauthorized — {\"error\":\"unauthorized\"}");
  // When the error body carries a code and a message, the text is built from both, followed by the
  // status; the 401 above has neither and is shown with its whole body.
  reply(Reply::json(429, R"({"code":"RATE_LIMIT_EXCEEDED","message":"Slow down"})"));
  EXPECT_EQ(test::answer_error(call({{"company", "Acme"}})), "RATE_LIMIT_EXCEEDED: Slow down (429 Too Many Requests)");

  // Shortens the time allowed so that the stalled replies below fail after 300 ms. The running
  // application sees the change because it holds this same object.
  limits->research = 300ms;
  // Stalls before the response head is sent, which counts as a network error.
  Reply no_head;
  no_head.stall = true;
  reply(no_head);
  EXPECT_EQ(test::answer_error(call({{"company", "Acme"}})), "company_research_network_error");
  // Here the head and the start of the body arrive before the stall, so the same time limit ends
  // in an invalid reply instead of a network error.
  Reply stalls_mid_body;
  stalls_mid_body.headers.emplace_back("Content-Type", "application/json");
  stalls_mid_body.chunks.push_back(Chunk{0ms, R"({"contextText":)", true});
  reply(stalls_mid_body);
  EXPECT_EQ(test::answer_error(call({{"company", "Acme"}})), "company_research_invalid_reply");
  // Announces 100 bytes but delivers only 18, so the body ends early without any stall.
  Reply cut_short;
  cut_short.chunks.push_back(Chunk{0ms, R"({"contextText":"Ac)"});
  cut_short.content_length = 100;
  reply(cut_short);
  EXPECT_EQ(test::answer_error(call({{"company", "Acme"}})), "company_research_invalid_reply");

  // Nobody listening.
  standin::Server closed;
  // The address is read while the server still runs; after stop() nothing accepts connections
  // there.
  const std::string closed_url = closed.base_url();
  closed.stop();
  // A second harness is needed because `h` talks to its own running server; this one is pointed at
  // the closed address.
  ChatHarness unreachable{chat::ChatLimits{}, [this](shell::Application& a) { a.tuning().set(limits); }, closed_url};
  EXPECT_EQ(test::answer_error(unreachable.app->invoke(
                "research_company", json::write(json::Value{{"request", {{"company", "Acme"}}}, {"token", kChatToken}}))),
            "company_research_network_error");
}

TEST_F(CompanyResearch, TheStandInResearchesTheCompanyWithTwoSources) {
  auto answer = call({{"company", "Acme"}, {"role", "Engineer"}});
  ASSERT_TRUE(answer.ok) << test::answer_error(answer);
  auto value = test::answer_value(answer);
  EXPECT_NE(value["contextText"].get<std::string>().find("Acme"), std::string::npos);
  EXPECT_EQ(value["sources"].size(), 2u);
}

}  // namespace
}  // namespace vrix::training
