// The realtime secret mint against the HTTP stand-in: the request as sent, every reply shape, the
// service's codes, the transport and body failures, and what the log says (never the secret).
#include <gtest/gtest.h>

#include <cstdlib>

#include "captured_log.hpp"
#include "realtime/mint.hpp"
#include "realtime_route.hpp"
#include "server.hpp"
#include "service.hpp"
#include "base/async/runtime.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using realtime::fetch_realtime_ephemeral_token;
using standin::Reply;

class RealtimeMint : public ::testing::Test {
 protected:
  RealtimeMint() : runtime(2, 1) {
    standin::install_service_routes(server, model);
    standin::install_realtime_session_route(server, model, secrets);
    model->add_token("tok-1");
    base_url = server.base_url();
    // The sink is set outside the fixture object, so the destructor has to reset it; otherwise
    // later tests would still log into this capture.
    log::set_sink(captured);
  }
  ~RealtimeMint() override {
    log::set_sink(nullptr);
    runtime.shutdown(2s);
  }

  // By default the request carries instructions but no purpose. The base URL is read at each call,
  // which lets a test point a single mint elsewhere. Since block_on waits for the coroutine, the
  // outcome and its log lines are there when this returns.
  Result<realtime::MintedSecret> mint(std::optional<std::string> instructions = "Be brief.",
                                      std::optional<std::string> purpose = std::nullopt,
                                      std::optional<std::chrono::milliseconds> limit = 5s) {
    return runtime.block_on(fetch_realtime_ephemeral_token(engine, base_url, "tok-1", std::move(instructions), std::move(purpose), limit));
  }
  void queue(Reply r) { server.queue("POST", std::string(standin::kRealtimeSessionPath), std::move(r)); }

  standin::Server server;
  // Where the mint is asked, and what carries it.
  std::string base_url;
  std::shared_ptr<http::Engine> engine = std::make_shared<http::Engine>();
  std::shared_ptr<standin::AccountModel> model = std::make_shared<standin::AccountModel>();
  std::shared_ptr<standin::RealtimeSecrets> secrets = std::make_shared<standin::RealtimeSecrets>();
  std::shared_ptr<test::CapturedLog> captured = std::make_shared<test::CapturedLog>();
  // Declared last and so destroyed first, before the engine, the models and the server that its
  // coroutines use.
  async::Runtime runtime;
};

TEST_F(RealtimeMint, SendsTheBodyAndHeadersInOrderAndKeepsTheSecretOutOfTheLog) {
  // The accented letter, the line break and the quotes test the encoding, the JSON escaping and
  // the length count with one text.
  auto m = mint("Réponds\n\"vite\"", "practice");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_TRUE(m->client_secret.starts_with("ek_standin_"));
  EXPECT_EQ(m->reservation_id, "res-standin-1");

  auto reqs = server.requests_to(standin::kRealtimeSessionPath);
  ASSERT_EQ(reqs.size(), 1u);
  // The comparison is exact: keys in alphabetical order, no spaces, the accented letter as plain
  // UTF-8, and the line break and quotes escaped.
  EXPECT_EQ(reqs[0].body,
            R"({"input_audio_format":"pcm16","instructions":"Réponds\n\"vite\"","model":"gpt-realtime-2.1-mini",)"
            R"("output_audio_format":"pcm16","purpose":"practice","voice":"alloy"})");
  auto names = reqs[0].header_names();
  // A missing header gives the length of the list, so an absent authorization or content-type
  // fails its comparison. An absent x-app-client would pass here and is caught by the value check
  // below.
  auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("authorization"), at("content-type"));
  EXPECT_LT(at("content-type"), at("x-app-client"));
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[0].header("x-app-client"), "VrixApp/1.3.4 WebKitGTK");

  auto messages = captured->messages();
  ASSERT_EQ(messages.size(), 2u);
  // The count is in UTF-16 units of the unescaped text: 7 for the first word, 1 for the line break
  // and 6 for the quoted word make 14. The same text takes 15 bytes in UTF-8, because the accented
  // letter needs two.
  EXPECT_EQ(messages[0], fmt::format("[realtime][start] stage=mint outcome=started instructions_utf16=14 request_bytes={}",
                                     reqs[0].body.size()));
  // Only the start is compared, as the elapsed time differs from run to run.
  EXPECT_TRUE(messages[1].starts_with("[realtime][start] stage=mint outcome=ready elapsed_ms=")) << messages[1];
  for (const auto& line : captured->lines()) {
    EXPECT_EQ(line.find(m->client_secret), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-1"), std::string::npos) << line;
  }
}

TEST_F(RealtimeMint, EmptyInstructionsAndPurposeAreLeftOut) {
  // Both arguments are present but empty, which is not the same input as nullopt, yet the keys
  // must be dropped from the body in the same way.
  ASSERT_TRUE(mint("", "").has_value());
  EXPECT_EQ(server.requests_to(standin::kRealtimeSessionPath)[0].body,
            R"({"input_audio_format":"pcm16","model":"gpt-realtime-2.1-mini","output_audio_format":"pcm16","voice":"alloy"})");
  // The length is logged as 0 even though the instructions are not sent.
  EXPECT_EQ(captured->containing("instructions_utf16=0").size(), 1u);
}

TEST_F(RealtimeMint, TheSecretAndReservationOfEveryReplyShape) {
  struct Case {
    const char* body;
    std::optional<std::string> secret;  // none: the missing-secret text
    std::optional<std::string> reservation;
  };
  // The secret may sit under the session or at the top level, as an object with a value or as
  // plain text. It must be a non-empty string. A reservation that is a number is dropped, while an
  // empty one is passed on as an empty string.
  const Case cases[] = {
      {R"({"session":{"client_secret":{"value":"s1"}},"reservationId":"r1"})", "s1", "r1"},
      {R"({"session":{"client_secret":"s2"}})", "s2", std::nullopt},
      {R"({"client_secret":{"value":"s3"},"reservationId":42})", "s3", std::nullopt},
      {R"({"client_secret":"s4","reservationId":""})", "s4", ""},
      // The first pointer that resolves decides, even when a later one would give a secret.
      {R"({"session":{"client_secret":{"expires_at":1}},"client_secret":"later"})", std::nullopt, std::nullopt},
      {R"({"client_secret":""})", std::nullopt, std::nullopt},
      {R"({"client_secret":5})", std::nullopt, std::nullopt},
      {R"({"client_secret":{"value":null}})", std::nullopt, std::nullopt},
      {R"({"session":"text","client_secret":"s5"})", "s5", std::nullopt},
      {R"([1,2])", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    queue(Reply::json(200, c.body));
    auto m = mint();
    if (!c.secret) {
      ASSERT_FALSE(m.has_value()) << c.body;
      EXPECT_EQ(m.error(), realtime::kMissingClientSecret) << c.body;
      continue;
    }
    ASSERT_TRUE(m.has_value()) << c.body << ": " << m.error();
    EXPECT_EQ(m->client_secret, *c.secret) << c.body;
    EXPECT_EQ(m->reservation_id, c.reservation) << c.body;
  }
  // Five of the ten cases lack a usable secret: the object without a value, the empty text, the
  // number, the null value and the array. Each must log this line once.
  EXPECT_EQ(captured->containing("stage=mint outcome=missing_secret").size(), 5u);
}

TEST_F(RealtimeMint, RejectionsGiveTheServiceCodeOrTheGenericText) {
  struct Case {
    unsigned status;
    // None sends no code header at all, while an empty string sends the header with an empty
    // value.
    std::optional<std::string> code;
    std::string text;
    std::string logged;
  };
  // A code is passed on only when it is known exactly as spelled. Lower case, an empty value, an
  // unknown word or a trailing control character gives the generic text with the status, and the
  // log says UNKNOWN in place of what was received. Status 599 has no standard reason phrase,
  // hence the placeholder.
  const Case cases[] = {
      {403, "OPENAI_QUOTA_EXCEEDED", "OPENAI_QUOTA_EXCEEDED", "status=403 code=OPENAI_QUOTA_EXCEEDED"},
      {403, "openai_quota_exceeded", "Realtime session request failed: 403 Forbidden", "status=403 code=UNKNOWN"},
      {429, "RATE_LIMIT_EXCEEDED", "RATE_LIMIT_EXCEEDED", "status=429 code=RATE_LIMIT_EXCEEDED"},
      {500, std::nullopt, "Realtime session request failed: 500 Internal Server Error", "status=500 code=UNKNOWN"},
      {503, "", "Realtime session request failed: 503 Service Unavailable", "status=503 code=UNKNOWN"},
      {400, "SOMETHING_ELSE", "Realtime session request failed: 400 Bad Request", "status=400 code=UNKNOWN"},
      {401, "UNAUTHORIZED\x01", "Realtime session request failed: 401 Unauthorized", "status=401 code=UNKNOWN"},
      {599, std::nullopt, "Realtime session request failed: 599 <unknown status code>", "status=599 code=UNKNOWN"},
  };
  for (const auto& c : cases) {
    // The body is the same in every case, so only the status and the header can decide the
    // outcome.
    Reply r = Reply::json(c.status, R"({"error":"no"})");
    if (c.code) r.with_header("x-error-code", *c.code);
    queue(std::move(r));
    auto m = mint();
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), c.text);
    // The capture still holds the lines of the earlier cases; a count of one works because no two
    // cases share both status and logged code.
    EXPECT_EQ(captured->containing("outcome=rejected " + c.logged + " elapsed_ms=").size(), 1u) << c.logged;
  }
}

TEST_F(RealtimeMint, TransportBodyAndJsonFailuresAreToldApart) {
  // Nothing listens: a connect failure.
  {
    // This server is destroyed at the end of the block, which leaves an address that was just in
    // use and now refuses connections.
    standin::Server gone;
    base_url = gone.base_url();
  }
  auto refused = mint();
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text.starts_with("error sending request for url (")) << refused.error();
  EXPECT_EQ(captured->containing("stage=mint outcome=transport_failed timeout=false connect=true elapsed_ms=").size(), 1u);
  // The later replies are queued on the fixture's server, so the mint has to be pointed back at
  // it.
  base_url = server.base_url();

  // A service that never answers: the limit, as a time-out.
  Reply stall;
  stall.stall = true;
  queue(stall);
  // The limit is cut from the default 5 s to keep the test quick, and the error must quote it.
  auto stalled = mint("x", std::nullopt, 150ms);
  ASSERT_FALSE(stalled.has_value());
  EXPECT_NE(stalled.error().text.find("operation timed out after 150 ms"), std::string::npos) << stalled.error();
  EXPECT_EQ(captured->containing("stage=mint outcome=transport_failed timeout=true connect=false").size(), 1u);

  // A body cut short after the head.
  Reply cut;
  // Only 17 bytes of the announced 500 are sent. The head has already arrived with status 200, so
  // this is logged as a body failure with a status and not as a transport failure.
  cut.chunks = {{0ms, R"({"client_secret":)"}};
  cut.content_length = 500;
  queue(cut);
  auto short_body = mint();
  ASSERT_FALSE(short_body.has_value());
  EXPECT_TRUE(short_body.error().text.starts_with("error reading response body")) << short_body.error();
  EXPECT_EQ(captured->containing("stage=mint outcome=body_read_failed status=200 timeout=false elapsed_ms=").size(), 1u);

  // This body arrives whole but does not parse, which must give another error than valid JSON
  // without a secret.
  queue(Reply::json(200, "not json"));
  auto bad = mint();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), realtime::kInvalidSessionJson);
  EXPECT_EQ(captured->containing("stage=mint outcome=invalid_json status=200 elapsed_ms=").size(), 1u);
}

}  // namespace
}  // namespace vrix
