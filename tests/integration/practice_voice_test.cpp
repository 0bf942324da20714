// The spoken practice's secret through the dispatcher against the stand-in service and a real
// usage-outbox.db: the checks before any request, the mint for the purpose "practice", the
// reservation row, and the usage the page reports afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "account/token_store.hpp"
#include "chat_harness.hpp"
#include "realtime/session_commands.hpp"
#include "realtime_route.hpp"
#include "realtime_server.hpp"
#include "usage_outbox/outbox_rows.hpp"
#include "usage_route.hpp"

namespace vrix::training {
namespace {

using namespace std::chrono_literals;
using standin::Reply;
using test::ChatHarness;
using test::kChatToken;

constexpr std::string_view kSessionPath = "/api/auth/get-session";
constexpr std::string_view kMintPath = standin::kRealtimeSessionPath;

struct OutboxRow {
  std::string origin, owner, reservation, model;
  std::int64_t total;
};

struct PracticeVoice : ::testing::Test {
  PracticeVoice() {
    standin::install_realtime_session_route(h.server, h.model, secrets);
    // Caches the same token that `start()` sends by default, so the two agree unless a case passes
    // another one.
    account::set_cached_auth_token(*h.app->app().state().get<account::AuthTokenCache>(), std::string(kChatToken));
  }

  // Takes arbitrary arguments so that missing or mistyped ones can be sent too; `start()` builds
  // the well-formed object on top of it.
  shell::CommandAnswer start_with(const json::Value& args) { return h.app->invoke("start_practice_voice", json::write(args)); }
  shell::CommandAnswer start(const std::string& instructions, const std::string& token = kChatToken) {
    return start_with(json::Value{{"token", token}, {"instructions", instructions}});
  }
  // This and `mints()` are running totals over the whole test, which is why the looping tests read
  // them before each case and compare the difference.
  std::size_t lookups() { return h.server.requests_to(kSessionPath).size(); }
  std::size_t mints() { return h.server.requests_to(kMintPath).size(); }

  // Reads the table directly, under the outbox's own lock, which stays held until the rows are
  // copied out. A NULL text column becomes an empty string, and sorting by reservation keeps the
  // indices used by the tests stable.
  std::vector<OutboxRow> rows() {
    auto outbox = usage_outbox::usage_outbox_state(h.app->app());
    auto lock = outbox->lock();
    auto st = (*lock)->prepare("SELECT origin,owner,reservation,model,total FROM listen_usage_outbox ORDER BY reservation");
    std::vector<OutboxRow> out;
    while (true) {
      auto more = st->step();
      if (!more || !*more) break;
      out.push_back({st->column_text(0).value_or(""), st->column_text(1).value_or(""), st->column_text(2).value_or(""),
                     st->column_text(3).value_or(""), st->column_int(4)});
    }
    return out;
  }

  std::shared_ptr<standin::RealtimeSecrets> secrets = std::make_shared<standin::RealtimeSecrets>();
  ChatHarness h;
};

TEST_F(PracticeVoice, InstructionsAreCheckedBeforeAnyRequest) {
  // One character but two bytes in UTF-8, so 12,000 of them make exactly 24,000 bytes. This shows
  // that the limit counts bytes: with one more "a" the text has only 12,001 characters, yet it
  // must be refused.
  const std::string e_acute = "\xC3\xA9";
  std::string at_limit;
  for (int i = 0; i < 12'000; ++i) at_limit += e_acute;
  struct Case {
    const char* name;
    std::string instructions;
    bool accepted;
  };
  // The blank case ends in U+3000, the ideographic space, so a check that knows only ASCII blanks
  // would let it through. The last case shows that blanks around real text are no reason to refuse
  // it.
  const Case cases[] = {
      {"empty", "", false},
      {"spaces, tabs and line breaks", " \t\r\n \u3000", false},
      {"24,000 bytes", at_limit, true},
      {"24,001 bytes", at_limit + "a", false},
      {"blanks around", "\n  Be a recruiter.  \t", true},
  };
  for (const auto& c : cases) {
    const std::size_t looked_up = lookups();
    const std::size_t minted = mints();
    auto answer = start(c.instructions);
    if (c.accepted) {
      EXPECT_TRUE(answer.ok) << c.name << ": " << test::answer_error(answer);
      // Fatal rather than an expectation, because `back()` on the next line needs at least one
      // recorded mint.
      ASSERT_EQ(mints(), minted + 1) << c.name;
      // Sent exactly as given.
      EXPECT_EQ(json::parse(h.server.requests_to(kMintPath).back().body)->value["instructions"], c.instructions) << c.name;
    } else {
      EXPECT_EQ(test::answer_error(answer), "practice_invalid_instructions") << c.name;
      // A refused text must not even cause the session lookup, which comes ahead of the mint.
      EXPECT_EQ(lookups(), looked_up) << c.name;
      EXPECT_EQ(mints(), minted) << c.name;
    }
  }
}

TEST_F(PracticeVoice, TheSecretIsMintedForPracticeAndItsReservationRecorded) {
  auto answer = start(" Be a recruiter.\n");
  ASSERT_TRUE(answer.ok) << test::answer_error(answer);

  auto mint = h.server.requests_to(kMintPath);
  ASSERT_EQ(mint.size(), 1u);
  // Compared as raw text, so the key order, the fixed audio fields and the absence of further
  // fields are all pinned. Inside the raw string `\n` is the JSON escape: the leading space and
  // the trailing line break arrive untrimmed.
  EXPECT_EQ(mint[0].body,
            R"({"input_audio_format":"pcm16","instructions":" Be a recruiter.\n","model":"gpt-realtime-2.1-mini",)"
            R"("output_audio_format":"pcm16","purpose":"practice","voice":"alloy"})");
  EXPECT_EQ(mint[0].header("authorization"), std::string("Bearer ") + kChatToken);
  // The user was asked first, with the same token.
  auto lookup = h.server.requests_to(kSessionPath);
  ASSERT_EQ(lookup.size(), 1u);
  EXPECT_EQ(lookup[0].header("authorization"), std::string("Bearer ") + kChatToken);

  const json::Value reply = test::answer_value(answer);
  const std::string secret = reply["clientSecret"].get<std::string>();
  // The expected text below is built from this very value, so an empty secret would match as well
  // and has to be ruled out first.
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ(answer.value.text,
            R"({"clientSecret":")" + secret + R"(","reservationId":"res-standin-1","model":"gpt-realtime-2.1-mini"})");

  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].origin, h.server.base_url());
  EXPECT_EQ(stored[0].owner, "user-demo");
  EXPECT_EQ(stored[0].reservation, "res-standin-1");
  EXPECT_EQ(stored[0].model, "gpt-realtime-2.1-mini");
  // The row exists from the moment of the mint, before any usage is known; a later report raises
  // the total.
  EXPECT_EQ(stored[0].total, 0);
  // The secret goes to the page in the answer but must not turn up in anything the harness
  // captured.
  EXPECT_TRUE(h.captured->containing(secret).empty());
}

TEST_F(PracticeVoice, RefusedUsersAndMintsAnswerTheirTextsAndLeaveNoRow) {
  struct Case {
    const char* name;
    std::optional<Reply> session;  // scripted session lookup
    std::optional<Reply> mint;     // scripted mint
    std::string token;
    std::string error;
    std::size_t mints;
  };
  // The quota case sends different codes in body and header, and the header must win. A code that
  // is not recognised, such as NEW_CODE, is not passed on; the answer falls back to the HTTP
  // status text. In the last case a reservation id arrives without a secret, and that must not
  // leave a row either.
  const Case cases[] = {
      {"an unknown token", std::nullopt, std::nullopt, "nobody", "Token validation failed: 401 Unauthorized", 0},
      {"a blank token", std::nullopt, std::nullopt, " ", "Token validation failed: 401 Unauthorized", 0},
      {"an empty user id", Reply::json(200, R"({"user":{"id":""}})"), std::nullopt, kChatToken, "Missing authenticated usage owner", 0},
      {"a numeric user id", Reply::json(200, R"({"user":{"id":42}})"), std::nullopt, kChatToken, "Missing authenticated usage owner", 0},
      {"no user", Reply::json(200, R"({"session":{}})"), std::nullopt, kChatToken, "Missing authenticated usage owner", 0},
      {"quota exceeded", std::nullopt,
       Reply::json(402, R"({"code":"SOMETHING_ELSE"})").with_header("x-error-code", "OPENAI_QUOTA_EXCEEDED"), kChatToken,
       "OPENAI_QUOTA_EXCEEDED", 1},
      {"an unknown code", std::nullopt, Reply::json(500, "{}").with_header("x-error-code", "NEW_CODE"), kChatToken,
       "Realtime session request failed: 500 Internal Server Error", 1},
      {"no secret", std::nullopt, Reply::json(200, R"({"reservationId":"res-9"})"), kChatToken,
       "Invalid realtime session payload: missing client secret", 1},
  };
  for (const auto& c : cases) {
    const std::size_t before = mints();
    if (c.session) h.server.queue("GET", std::string(kSessionPath), *c.session);
    if (c.mint) h.queue(kMintPath, *c.mint);
    EXPECT_EQ(test::answer_error(start("Be a recruiter.", c.token)), c.error) << c.name;
    // Pins the stage of the refusal as well as its text: a user who is turned away must never
    // reach the mint.
    EXPECT_EQ(mints(), before + c.mints) << c.name;
  }
  // Read once after the loop, since a row left by any of the cases would still be there.
  EXPECT_TRUE(rows().empty());
}

TEST_F(PracticeVoice, AMintWithoutAReservationAnswersNullAndRecordsNothing) {
  // The two bodies also cover both places a secret may stand: an object with `value` at the top
  // level, or a plain string inside `session`. One leaves the reservation out and the other sends
  // it empty, and both must come back as null.
  for (const char* body : {R"({"client_secret":{"value":"ek_1"}})", R"({"session":{"client_secret":"ek_2"},"reservationId":""})"}) {
    h.queue(kMintPath, Reply::json(200, body));
    auto answer = start("Be a recruiter.");
    ASSERT_TRUE(answer.ok) << body << ": " << test::answer_error(answer);
    EXPECT_TRUE(test::answer_value(answer)["reservationId"].is_null()) << body;
  }
  EXPECT_TRUE(rows().empty());
}

TEST_F(PracticeVoice, AReservationHeldByAnotherOwnerIsRefused) {
  // Same origin and same reservation id as the coming mint, so the owner is the only thing that
  // differs.
  ASSERT_TRUE(reserve_usage(*usage_outbox::usage_outbox_state(h.app->app()), h.server.base_url(), "someone-else",
                            "res-shared"));
  h.queue(kMintPath, standin::realtime_session_reply("ek_3", "res-shared"));
  // The mint succeeds here; it is recording the reservation that fails, and then the whole command
  // fails instead of handing out the secret.
  EXPECT_EQ(test::answer_error(start("Be a recruiter.")), "Usage reservation identity mismatch");
  auto stored = rows();
  // The earlier row must survive unchanged, neither taken over by the new owner nor doubled.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].owner, "someone-else");
}

TEST_F(PracticeVoice, ArgumentsOfTheWrongKindAreRefusedBeforeAnything) {
  const json::Value cases[] = {
      {{"token", kChatToken}, {"instructions", 42}},
      {{"token", kChatToken}},
      {{"instructions", "Be a recruiter."}},
      {{"token", nullptr}, {"instructions", "Be a recruiter."}},
  };
  for (const auto& args : cases) {
    const std::string error = test::answer_error(start_with(args));
    // The prefix stops at the opening backquote because the argument named after it differs
    // between the cases.
    EXPECT_TRUE(error.starts_with("invalid args `")) << json::write(args) << ": " << error;
    EXPECT_NE(error.find("for command `start_practice_voice`"), std::string::npos) << error;
  }
  // Absolute zeros work here because nothing else in this test starts a practice.
  EXPECT_EQ(lookups(), 0u);
  EXPECT_EQ(mints(), 0u);
}

TEST_F(PracticeVoice, ReportedUsageRaisesTheReservationAndReachesTheService) {
  auto answer = start("Be a recruiter.");
  ASSERT_TRUE(answer.ok) << test::answer_error(answer);
  const std::string reservation = test::answer_value(answer)["reservationId"].get<std::string>();

  // Takes raw JSON text so that the totals further down can be written as a fraction, a negative
  // number or a quoted string.
  auto report = [&](const std::string& args) { return h.app->invoke("report_practice_voice_usage", args); };
  auto reported = report(R"({"reservationId":")" + reservation + R"(","totalTokens":1500})");
  ASSERT_TRUE(reported.ok) << test::answer_error(reported);
  EXPECT_EQ(rows()[0].total, 1500);
  // Waits for the request instead of reading it at once, so the test does not depend on it having
  // arrived by the time the command answers.
  ASSERT_TRUE(h.server.wait_for_requests(standin::kUsageReportPath, 1));
  // The page passed only the reservation and the total, yet the service must also be told the
  // model.
  EXPECT_EQ(h.server.requests_to(standin::kUsageReportPath)[0].body,
            R"({"model":"gpt-realtime-2.1-mini","reservationId":")" + reservation + R"(","totalTokens":1500})");

  EXPECT_EQ(test::answer_error(report(R"({"reservationId":"res-unknown","totalTokens":5})")),
            "Usage reservation not registered locally");
  // A total has to be a non-negative whole JSON number; the quoted 7 is refused although its
  // digits would parse.
  for (const char* total : {"2.5", "-1", "\"7\""}) {
    const std::string error = test::answer_error(report(R"({"reservationId":")" + reservation + R"(","totalTokens":)" + total + "}"));
    EXPECT_TRUE(error.starts_with("invalid args `totalTokens`")) << total << ": " << error;
  }
  // Neither the unknown reservation nor the malformed totals may have touched the stored 1500.
  EXPECT_EQ(rows()[0].total, 1500);
}

}  // namespace
}  // namespace vrix::training
