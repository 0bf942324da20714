// The session user, token validation and refresh, through the dispatcher against the stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/session_user.hpp"
#include "account_harness.hpp"
#include "build_settings.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using standin::Reply;
using test::AccountHarness;
using test::answer_error;
using test::answer_value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Goes through the JSON writer, so quotes or backslashes in a token are escaped.
std::string args_token(const std::string& token) { return json::write(json::Value{{"token", token}}); }

// Queues one reply per case and lets validate_token look it up. The user is found under "user",
// "data.user" or "session.user", or is the reply itself.
TEST(SessionUser, EachReplyShapeGivesTheUserItNames) {
  AccountHarness h;
  struct Case {
    const char* reply;
    const char* user;  // the answer of validate_token, or null for its error
  } cases[] = {
      {R"({"user":{"id":7}})", R"({"id":7})"},
      {R"({"data":{"user":{"id":7}}})", R"({"id":7})"},
      {R"({"session":{"user":{"id":7}}})", R"({"id":7})"},
      {R"({"id":7})", R"({"id":7})"},
      {R"({"session":{"id":1},"user":{"id":8,"name":"Zoé"}})", R"({"id":8,"name":"Zoé"})"},
      // A present "user" decides even when null; a dead session is not a valid token.
      {R"({"user":null,"data":{"user":{"id":7}}})", nullptr},
      {R"([{"id":7}])", nullptr},
  };
  for (const auto& c : cases) {
    h.server.queue("GET", "/api/auth/get-session", Reply::json(200, c.reply));
    auto a = h.app->invoke("validate_token", args_token("tok"));
    if (c.user) {
      // Both sides are compared as parsed JSON, so spacing does not matter.
      EXPECT_EQ(answer_value(a), json::Value::parse(c.user)) << c.reply;
    } else {
      EXPECT_THAT(answer_error(a), HasSubstr("Token validation failed: ")) << c.reply;
    }
  }
  // The lookup itself keeps the service's rules: null for a null "user", the whole array.
  EXPECT_TRUE(account::session_user_from_reply(json::Value::parse(R"({"user":null,"data":{"user":{"id":7}}})")).is_null());
  // An array has no "user" to find and comes back whole. Refusing it is left to the command, as
  // the last case above shows.
  EXPECT_EQ(account::session_user_from_reply(json::Value::parse("[1,2]")), json::Value::parse("[1,2]"));
}

// An error status is reported with its code and reason; a 200 whose body is not JSON is reported
// as a decoding error.
TEST(SessionUser, StatusesAndBodiesThatAreNotAUser) {
  AccountHarness h;
  struct Case {
    Reply reply;
    const char* error;
  } cases[] = {
      {Reply::json(401, R"({"error":"unauthorized"})"), "Token validation failed: 401 Unauthorized"},
      {Reply::json(500, "{}"), "Token validation failed: 500 Internal Server Error"},
      {Reply::json(200, ""), "error decoding response body"},
      {Reply::json(200, "<html>"), "error decoding response body"},
  };
  for (const auto& c : cases) {
    h.server.queue("GET", "/api/auth/get-session", c.reply);
    // Only part of the message is compared, so the error may carry more text around it.
    EXPECT_THAT(answer_error(h.app->invoke("validate_token", args_token("tok"))), HasSubstr(c.error)) << c.error;
  }
  // Any status in the 2xx range should pass as a success, and 299 is its upper end.
  h.server.queue("GET", "/api/auth/get-session", Reply::json(299, R"({"user":{"id":1}})"));
  EXPECT_EQ(answer_value(h.app->invoke("validate_token", args_token("tok"))), json::Value::parse(R"({"id":1})"));
}

TEST(SessionUser, ARealSessionOfTheStandInIsValidAndAnUnknownTokenIsNot) {
  AccountHarness h;
  auto token = h.model->issue_token();
  auto user = answer_value(h.app->invoke("validate_token", args_token(token)));
  EXPECT_EQ(user["id"], "user-demo");
  EXPECT_EQ(answer_error(h.app->invoke("validate_token", args_token("forged"))), "Token validation failed: 401 Unauthorized");
  auto got = h.server.requests_to("/api/auth/get-session");
  // Ends the test when a request is missing, before the list is indexed.
  ASSERT_EQ(got.size(), 2u);
  // The token travels as a bearer credential in the header.
  EXPECT_EQ(got[0].header("authorization"), "Bearer " + token);
}

// Shortens the limit to 300 ms and lets the server stay silent, then checks the default limits
// without waiting for them.
TEST(SessionUser, ASlowServiceRunsIntoTheTimeLimit) {
  AccountHarness h({.limits = {.session_user = 300ms}});
  // A reply that never comes: the answer can only be the limit's.
  Reply silent = Reply::json(200, R"({"user":{}})");
  silent.stall = true;
  h.server.reply("GET", "/api/auth/get-session", silent);
  auto start = std::chrono::steady_clock::now();
  auto error = answer_error(h.app->invoke("validate_token", args_token("tok")));
  // Only a lower bound is checked, since a busy machine may take longer than 300 ms but must not
  // answer sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "the limit is waited out";
  EXPECT_THAT(error, HasSubstr("timed out after 300 ms"));
  // The program's own limits.
  EXPECT_EQ(account::AccountLimits{}.session_user, 10s);
  EXPECT_EQ(account::AccountLimits{}.token_refresh, 15s);
}

// "session.token" comes before "token". If it is present but no string, as with 5, the refresh
// fails without falling back to "t3"; if it is absent, as in the empty session, "t4" is used.
TEST(TokenRefresh, ReadsSessionTokenThenToken) {
  AccountHarness h;
  struct Case {
    const char* reply;
    const char* token;  // or null for the error
  } cases[] = {
      {R"({"session":{"token":"s1"}})", "s1"},
      {R"({"token":"t1"})", "t1"},
      {R"({"session":{"token":"s2"},"token":"t2"})", "s2"},
      {R"({"session":{"token":5},"token":"t3"})", nullptr},
      {R"({"session":{},"token":"t4"})", "t4"},
      {R"({"sessionToken":"x"})", nullptr},
  };
  for (const auto& c : cases) {
    // One reply is queued for each request, so each case meets its own.
    h.server.queue("POST", "/api/auth/electron/refresh", Reply::json(200, c.reply));
    auto a = h.app->invoke("refresh_token", args_token("old"));
    if (c.token)
      EXPECT_EQ(answer_value(a), c.token) << c.reply;
    else
      EXPECT_EQ(answer_error(a), "No token in refresh response") << c.reply;
  }
  h.server.queue("POST", "/api/auth/electron/refresh", Reply::json(401, "{}"));
  EXPECT_EQ(answer_error(h.app->invoke("refresh_token", args_token("old"))), "Token refresh failed: 401 Unauthorized");
  // The refreshed token is only handed back: nothing is stored.
  EXPECT_FALSE(h.stored_token());
  // Neither the stored token nor the one in the cache may be set by a refresh.
  EXPECT_FALSE(h.cache->token());
}

// The base ends in two slashes and the path begins with one, so the request goes to a path with
// three.
TEST(TokenRefresh, OriginAndRefererAreTrimmedWhileTheUrlKeepsTheBaseAsGiven) {
  AccountHarness h({.base_url_suffix = "//"});
  h.server.reply("POST", "///api/auth/electron/refresh", Reply::json(200, R"({"token":"fresh"})"));
  EXPECT_EQ(answer_value(h.app->invoke("refresh_token", args_token("old"))), "fresh");
  auto got = h.server.requests_to("///api/auth/electron/refresh");
  ASSERT_EQ(got.size(), 1u);
  // The origin loses its trailing slashes, and the referer is that same trimmed address with a
  // single slash added.
  EXPECT_EQ(got[0].header("origin"), h.server.base_url());
  EXPECT_EQ(got[0].header("referer"), h.server.base_url() + "/");
  // Unlike validation, the refresh sends the old token in the body.
  EXPECT_EQ(got[0].body, R"({"token":"old"})");
}

// Makes the three kinds of request (validation, refresh, code exchange) and compares the names and
// order of the headers the application adds.
TEST(ServiceRequests, HeadersArriveInTheirOrderWithOneClientValue) {
  AccountHarness h;
  auto token = h.model->issue_token();
  ASSERT_TRUE(h.app->invoke("validate_token", args_token(token)).ok);
  ASSERT_TRUE(h.app->invoke("refresh_token", args_token(token)).ok);
  ASSERT_TRUE(h.app->invoke("sign_in").ok);
  h.deliver({"vrix://auth?code=" + h.model->issue_code()});
  // The exchange is set off by the delivered link and not by a command whose answer could be
  // awaited, so the server's record is polled.
  ASSERT_TRUE(h.server.wait_for_requests("/api/auth/electron/exchange", 1));

  // Leaves out host, accept and content-length, so only the remaining headers are compared, in the
  // order of arrival.
  auto ours = [](const standin::RecordedRequest& r) {
    std::vector<std::string> names;
    for (auto& n : r.header_names())
      if (n != "host" && n != "accept" && n != "content-length") names.push_back(n);
    return names;
  };
  auto session = h.server.requests_to("/api/auth/get-session").at(0);
  auto refresh = h.server.requests_to("/api/auth/electron/refresh").at(0);
  auto exchange = h.server.requests_to("/api/auth/electron/exchange").at(0);
  EXPECT_EQ(session.method, "GET");
  EXPECT_THAT(ours(session), ElementsAre("authorization", "content-type", "x-app-client"));
  EXPECT_THAT(ours(refresh), ElementsAre("content-type", "x-app-client", "origin", "referer"));
  EXPECT_THAT(ours(exchange), ElementsAre("content-type", "x-app-client"));
  // The GET carries a content type although its body is empty.
  EXPECT_EQ(session.header("content-type"), "application/json");
  EXPECT_EQ(session.body, "");
  auto client = session.header("x-app-client");
  // The header must exist before its value is read on the next line.
  ASSERT_TRUE(client);
  EXPECT_EQ(*client, "VrixApp/1.3.4 WebKitGTK");
  EXPECT_EQ(refresh.header("x-app-client"), client);
  EXPECT_EQ(exchange.header("x-app-client"), client);
}

// A configured address is used unchanged, trailing slash included. With none set, the built-in
// address is used.
TEST(ServiceRequests, TheConfiguredBaseUrlIsTakenAsWrittenWhenItIsText) {
  // The byte FF never occurs in valid UTF-8, so the last value does not count as text and gives
  // way to the built-in address.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, build::service_base_url},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
      {"", ""},
      {"http://\xff", build::service_base_url},
  };
  for (const auto& [configured, expected] : cases) {
    Config config;
    config.api_url = configured;
    EXPECT_EQ(account::api_base_url(config), expected) << configured.value_or("(unset)");
  }
}

}  // namespace
}  // namespace vrix
