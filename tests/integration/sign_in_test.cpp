// Browser sign-in: the sign-in page, the deep links, the code exchange and the sign-in window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "account/url_query.hpp"
#include "account_harness.hpp"
#include "temp_dirs.hpp"
#include "desktop/auth_window.hpp"
#include "desktop/window_appearance.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using standin::Reply;
using test::AccountHarness;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kExchange = "/api/auth/electron/exchange";

json::Value payload(const shell::Event& e) { return json::Value::parse(e.payload.text); }

// A harness in which `sign_in` has been called.
struct SigningIn : AccountHarness {
  explicit SigningIn(test::AccountOptions o = {}) : AccountHarness(o) {
    auto a = app->invoke("sign_in");
    EXPECT_EQ(a.value.text, "null");
  }
};

TEST(SignIn, OpensTheSignInPageOfTheServiceInTheBrowser) {
  AccountHarness h;
  EXPECT_EQ(h.app->invoke("sign_in").value.text, "null");
  EXPECT_THAT(h.opener->opened(), ElementsAre(h.server.base_url() + "/signin?redirect=electron"));
}

// An opener that starts but cannot open the page (a browser that refuses to run as root) fails the
// sign-in with the address the user can open by hand, and no sign-in is left pending.
TEST(SignIn, AnOpenerThatEndsInFailureFailsTheSignInWithTheAddress) {
  AccountHarness h;
  h.opener->end_with_failure("xdg-open ended with exit status 4");
  auto answer = h.app->invoke("sign_in");
  ASSERT_FALSE(answer.ok);
  const std::string address = h.server.base_url() + "/signin?redirect=electron";
  EXPECT_EQ(test::answer_error(answer), "Could not open " + address + " in the browser: xdg-open ended with exit status 4");
  EXPECT_FALSE(h.guard->sign_in_pending());
  EXPECT_THAT(h.captured->containing("[WARN] Sign-in page not opened: xdg-open ended with exit status 4"), ::testing::SizeIs(1));
}

// With the desktop's own opener: one that ends in failure fails the sign-in; one still running when
// the wait ends (it waits for the browser it started) has opened the page.
TEST(SignIn, TheDesktopOpenersEndDecidesTheAnswer) {
  const std::string dir = test::make_temp_dir("vrix-sign-in-opener-").string();
  // An opener that ends is waited for however long it takes; only the running one meets the limit.
  struct Case {
    const char* script;
    std::chrono::milliseconds limit;
    bool ok;
  } cases[] = {{"exit 0", 60s, true},
               {"echo 'Running as root is not supported' >&2; exit 1", 60s, false},
               // Away from the test's output, which its reader would otherwise wait on; killed below.
               {"echo $$ > \"$0.pid\"; exec sleep 30 >/dev/null 2>&1", 300ms, true}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/opener" + std::to_string(n++) + ".sh";
    {
      std::ofstream f(path);
      f << "#!/bin/sh\n" << c.script << "\n";
    }
    ::chmod(path.c_str(), 0755);
    AccountHarness h({.limits = {.browser_open = c.limit}, .opener = std::make_shared<platform::XdgUrlOpener>(path)});
    auto answer = h.app->invoke("sign_in");
    EXPECT_EQ(answer.ok, c.ok) << c.script;
    EXPECT_EQ(h.guard->sign_in_pending(), c.ok) << c.script;
    if (!c.ok) {
      EXPECT_THAT(test::answer_error(answer), ::testing::EndsWith(path + " ended with exit status 1"));
    }
    if (pid_t running = 0; std::ifstream(path + ".pid") >> running) ::kill(running, SIGKILL);
  }
}

TEST(DeepLink, ATokenLinkStoresCachesAndAnnouncesTheToken) {
  struct Case {
    std::string link;
    std::string token;
  } cases[] = {
      {"vrix://auth?token=abc", "abc"},
      {"vrix://auth/callback?access_token=first&token=second", "first"},
      {"VRIX://auth?x=1&authToken=a%2Bb+c%C3%A9&code=ignored", "a+b cé"},
      {"VRIX://AUTH?token=upper", "upper"},  // scheme and host compare without regard to case
      {"vrix://Auth/callback?token=mixed", "mixed"},
      {"vrix://auth?session_token=%FFz", "\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    SigningIn h;
    h.deliver({c.link});
    ASSERT_TRUE(h.wait_for_events("auth:callback-success", 1)) << c.link;
    EXPECT_EQ(payload(h.app->events().named("auth:callback-success")[0]), (json::Value{{"token", c.token}}));
    EXPECT_EQ(h.cache->token(), c.token);
    EXPECT_EQ(h.stored_token(), c.token);
    EXPECT_THAT(h.server.requests_to(kExchange), IsEmpty()) << c.link;
    EXPECT_EQ(h.captured->containing("Auth callback traité avec succès").size(), 1u);
  }
}

TEST(DeepLink, ACodeLinkIsExchangedOnceAndSignsIn) {
  SigningIn h;
  auto code = h.model->issue_code();
  h.deliver({"vrix://auth/done?code=" + code + "&source=desktop"});
  ASSERT_TRUE(h.wait_for_events("auth:callback-success", 1));
  auto got = h.server.requests_to(kExchange);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].body, R"({"code":")" + code + R"(","source":"desktop"})");
  EXPECT_FALSE(got[0].header("authorization"));
  auto token = payload(h.app->events().named("auth:callback-success")[0])["token"].get<std::string>();
  EXPECT_TRUE(h.model->valid(token));
  EXPECT_EQ(h.cache->token(), token);
  EXPECT_EQ(h.stored_token(), token);
}

// The keychain write blocks until the secret service answers: the exchange, a task on the runtime,
// hands it to the blocking pool rather than make a worker wait for it.
TEST(DeepLink, TheExchangedTokenIsWrittenToTheKeychainOffTheRuntimesWorkers) {
  SigningIn h;
  std::atomic<int> on_worker{0}, off_worker{0};
  h.keychain->on_store([&] { (h.app->app().runtime().on_worker_thread() ? on_worker : off_worker)++; });
  h.deliver({"vrix://auth?code=" + h.model->issue_code()});
  ASSERT_TRUE(h.wait_for_events("auth:callback-success", 1));
  EXPECT_EQ(on_worker.load(), 0);
  EXPECT_EQ(off_worker.load(), 1);
  EXPECT_TRUE(h.model->valid(*h.stored_token()));
}

TEST(DeepLink, TheSourceIsWebWhenTheLinkHasNone) {
  SigningIn h;
  h.deliver({"vrix://auth?auth_code=c1", "vrix://auth?code=c2&source="});
  ASSERT_TRUE(h.server.wait_for_requests(kExchange, 2));
  std::vector<std::string> bodies;
  for (auto& r : h.server.requests_to(kExchange)) bodies.push_back(r.body);
  std::sort(bodies.begin(), bodies.end());
  EXPECT_THAT(bodies, ElementsAre(R"({"code":"c1","source":"web"})", R"({"code":"c2","source":""})"));
}

TEST(DeepLink, TheSameCodeWithinFiveSecondsIsExchangedOnce) {
  SigningIn h;
  h.server.reply("POST", kExchange, Reply::json(400, "{}"));  // keep the sign-in pending
  h.deliver({"vrix://auth?code=dup"});
  ASSERT_TRUE(h.server.wait_for_requests(kExchange, 1));
  h.clock->advance(1s);
  h.deliver({"vrix://auth?code=dup"});
  h.clock->advance(3900ms);
  h.deliver({"vrix://auth?code=dup"});
  ASSERT_TRUE(h.wait_for_events("auth:callback-error", 1));
  EXPECT_EQ(h.captured->containing("Deep link auth: code déjà traité il y a <5s, ignoré (livraison en double)").size(), 2u);
  EXPECT_EQ(h.server.requests_to(kExchange).size(), 1u);
  h.clock->advance(1100ms);  // 6 s after the first
  h.deliver({"vrix://auth?code=dup"});
  ASSERT_TRUE(h.server.wait_for_requests(kExchange, 2));
  // Another code in between replaces the remembered one.
  h.deliver({"vrix://auth?code=other", "vrix://auth?code=dup"});
  ASSERT_TRUE(h.server.wait_for_requests(kExchange, 4));
}

TEST(DeepLink, FailedExchangesAreAnnouncedAsErrors) {
  struct Case {
    Reply reply;
    std::string message;
  } cases[] = {
      {Reply::json(400, R"({"error":"invalid_code"})"), "Code exchange failed: 400 Bad Request"},
      {Reply::json(200, R"({"token":5,"sessionToken":"s"})"), "Code exchange succeeded but no token was returned"},
      {Reply::json(200, R"({"session":{"id":1}})"), "Code exchange succeeded but no token was returned"},
      {Reply::json(200, R"({"token":"SECRET-cut-off)"), "error decoding response body: not valid JSON (24 bytes)"},
  };
  for (const auto& c : cases) {
    SigningIn h({.limits = {.code_exchange = 300ms}});
    h.server.queue("POST", kExchange, c.reply);
    h.deliver({"vrix://auth?code=x"});
    ASSERT_TRUE(h.wait_for_events("auth:callback-error", 1)) << c.message;
    auto message = payload(h.app->events().named("auth:callback-error")[0]).get<std::string>();
    EXPECT_THAT(message, HasSubstr(c.message));
    // One warning says what failed, with the prefix once.
    const auto logged = message.starts_with("Code exchange ") ? message : "Code exchange failed: " + message;
    EXPECT_EQ(h.captured->containing("[WARN] " + logged).size(), 1u) << message;
    EXPECT_THAT(h.captured->containing("Code exchange failed: Code exchange failed"), IsEmpty());
    EXPECT_FALSE(h.cache->token());
    EXPECT_FALSE(h.stored_token());
    for (const auto& line : h.captured->lines()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  }
  // The first token place that exists decides; "session.token" is the last one.
  EXPECT_EQ(account::token_from_exchange_reply(json::Value::parse(R"({"session":{"token":"s"}})")), "s");
  EXPECT_EQ(account::token_from_exchange_reply(json::Value::parse(R"({"authToken":"a","session":{"token":"s"}})")), "a");
}

// An exchange that got no reply is a network failure to the user; the client's text, which names the
// service's address, is only logged.
TEST(DeepLink, AnExchangeWithoutAReplyIsAnnouncedAsANetworkFailure) {
  struct Case {
    const char* name;
    std::optional<std::string> base_url;  // instead of the stand-in's
    std::string logged;
  } cases[] = {
      {"time-out", std::nullopt, "timed out after 300 ms"},
      // Nothing listens on port 1 of loopback: the connection is refused.
      {"refused", "http://127.0.0.1:1", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SigningIn h({.limits = {.code_exchange = 300ms}, .api_url = c.base_url});
    h.server.queue("POST", kExchange, Reply::json(200, "{}").after(2s));
    h.deliver({"vrix://auth?code=x"});
    ASSERT_TRUE(h.wait_for_events("auth:callback-error", 1)) << c.name;
    const auto message = payload(h.app->events().named("auth:callback-error")[0]).get<std::string>();
    EXPECT_EQ(message, "Network error: the sign-in service could not be reached") << c.name;
    EXPECT_THAT(h.captured->containing("[WARN] Code exchange failed: error sending request for url ("), ::testing::SizeIs(1)) << c.name;
    EXPECT_THAT(h.captured->containing(c.logged), ::testing::Not(IsEmpty())) << c.name;
    EXPECT_FALSE(h.cache->token());
  }
}

TEST(DeepLink, LinksThatAreNotSignInLinksDoNothing) {
  SigningIn h;
  h.deliver({"vrix://settings?token=abc", "other://auth?token=abc", "vrix:auth?token=abc", "https://auth?token=abc",
             "vrix://authx?token=abc"});
  h.deliver({"vrix://auth?token=late"});  // a marker: everything before it was handled
  ASSERT_TRUE(h.wait_for_events("auth:callback-success", 1));
  EXPECT_EQ(h.app->events().named("auth:callback-success").size(), 1u);
  EXPECT_EQ(h.cache->token(), "late");
  EXPECT_THAT(h.app->events().named("auth:callback-error"), IsEmpty());
}

TEST(DeepLink, ALinkWithNeitherTokenNorCodeIsAnError) {
  SigningIn h;
  h.deliver({"vrix://auth?state=1&tok=2"});
  ASSERT_TRUE(h.wait_for_events("auth:callback-error", 1));
  EXPECT_EQ(payload(h.app->events().named("auth:callback-error")[0]), "Token ou code manquant dans l'URL");
  EXPECT_EQ(h.captured->containing("Deep link auth sans token ni code: vrix://auth").size(), 1u);
}

TEST(DeepLink, AnEmptyTokenSignsNobodyIn) {
  SigningIn h;
  h.deliver({"vrix://auth?token=&code=c"});
  ASSERT_TRUE(h.wait_for_events("auth:callback-error", 1));
  EXPECT_FALSE(h.cache->token());
  EXPECT_FALSE(h.stored_token());
  EXPECT_THAT(h.server.requests_to(kExchange), IsEmpty());
}

TEST(DeepLink, WithoutAPendingSignInTokensAndCodesAreIgnored) {
  {
    AccountHarness h;  // sign_in was never called
    h.deliver({"vrix://auth?token=planted", "vrix://auth?code=planted"});
    EXPECT_FALSE(h.cache->token());
    EXPECT_FALSE(h.stored_token());
    EXPECT_EQ(h.captured->containing("aucune connexion en cours").size(), 2u);
    // The user, still signed out, is told the link has expired: once per link.
    ASSERT_TRUE(h.wait_for_events("auth:callback-error", 2));
    for (auto& e : h.app->events().named("auth:callback-error"))
      EXPECT_EQ(payload(e), "Ce lien de connexion a expiré. Reconnectez-vous.");
  }
  {
    SigningIn h;
    h.clock->advance(10min);  // the sign-in has lapsed
    h.deliver({"vrix://auth?token=late"});
    EXPECT_FALSE(h.cache->token());
    ASSERT_TRUE(h.wait_for_events("auth:callback-error", 1));
    EXPECT_EQ(payload(h.app->events().named("auth:callback-error")[0]), "Ce lien de connexion a expiré. Reconnectez-vous.");
  }
  {
    SigningIn h;  // one sign-in, one account: a second link after success is ignored, silently
    h.deliver({"vrix://auth?token=first"});
    h.deliver({"vrix://auth?token=second"});
    EXPECT_EQ(h.cache->token(), "first");
    EXPECT_THAT(h.app->events().named("auth:callback-error"), IsEmpty());
  }
  {
    AccountHarness h;
    h.deliver({"vrix://auth?code=c"});
    // The link was handled (deliver waits for that) and refused, which starts no exchange.
    EXPECT_EQ(h.captured->containing("Deep link auth ignoré: aucune connexion en cours").size(), 1u);
    EXPECT_THAT(h.server.requests_to(kExchange), IsEmpty());
  }
}

TEST(DeepLink, NoLogLineHoldsAQueryOrFragment) {
  SigningIn h;
  h.server.reply("POST", kExchange, Reply::json(400, "{}"));
  h.deliver({"vrix://auth/p?code=SECRETCODE#SECRETFRAG", "vrix://auth?state=SECRETSTATE#x", "vrix://au th?SECRETQ",
             "vrix://auth?token=SECRETTOKEN#SECRETFRAG"});
  ASSERT_TRUE(h.wait_for_events("auth:callback-success", 1));
  ASSERT_TRUE(h.wait_for_events("auth:callback-error", 2));
  ASSERT_FALSE(h.captured->containing("Deep link reçu: vrix://auth/p").empty());
  ASSERT_FALSE(h.captured->containing("URL deep link invalide: vrix://au th").empty());
  for (const auto& line : h.captured->lines()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST(DeepLink, PayloadsThatAreNotArraysOfTextsAreIgnored) {
  SigningIn h;
  for (const char* p : {"\"vrix://auth?token=a\"", "[1]", "[\"vrix://auth?token=a\", 2]", "{}", "nonsense"})
    h.app->on_main([&] { account::handle_auth_deep_link(h.app->app(), json::Text::raw(p)); });
  EXPECT_FALSE(h.cache->token());
  EXPECT_THAT(h.captured->containing("Deep link reçu"), IsEmpty());
}

TEST(QueryParams, FormDecodingAndUrlOrder) {
  struct Case {
    const char* url;
    std::optional<std::string> value;
  } cases[] = {
      {"vrix://auth?a=1&token=x", "x"},
      {"vrix://auth?&&token", ""},
      {"vrix://auth?token=a=b", "a=b"},
      {"vrix://auth?to%6Ben=enc", "enc"},
      {"vrix://auth?token=%zz%4", "%zz%4"},
      {"vrix://auth?Token=x", std::nullopt},
      {"vrix://auth#token=x", std::nullopt},
      {"vrix://auth", std::nullopt},
  };
  for (const auto& c : cases) {
    auto u = account::parse_url(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(account::find_query_param(*u, {"token"}), c.value) << c.url;
  }
  EXPECT_FALSE(account::parse_url("no scheme here"));
  EXPECT_FALSE(account::parse_url("vrix://au th?token=x"));
  EXPECT_EQ(account::parse_url("vrix://user@auth:80/x")->host, "auth");
  EXPECT_EQ(account::loggable_link("vrix://auth/cb?code=1#f"), "vrix://auth/cb");
  EXPECT_EQ(account::loggable_link("not a url#frag?q"), "not a url");
}

TEST(AuthWindow, OpenBuildsOrShowsTheSignInWindow) {
  AccountHarness h;
  EXPECT_EQ(h.app->invoke("close_auth_window").value.text, "null");  // never built: nothing happens
  EXPECT_EQ(h.app->invoke("open_auth_window").value.text, "null");
  auto w = h.app->window("auth");
  ASSERT_TRUE(w);
  auto o = w->options();
  EXPECT_EQ(o.title, "Sign in");
  EXPECT_EQ(o.width, 440);
  EXPECT_EQ(o.height, 480);
  EXPECT_EQ(o.initial_script, "window.location.hash = '#/auth';");
  EXPECT_TRUE(o.center && o.always_on_top && o.content_protected);
  EXPECT_FALSE(o.resizable);
  EXPECT_TRUE(w->recorded_style().background);  // the light background of the plain windows
  EXPECT_EQ(h.app->invoke("open_auth_window").value.text, "null");
  EXPECT_EQ(h.app->window("auth"), w);
  EXPECT_THAT(w->operations(), ElementsAre("show", "focus"));
}

TEST(AuthWindow, ClosingByProgramRunsOnClosingByHandQuits) {
  AccountHarness h;
  ASSERT_TRUE(h.app->invoke("open_auth_window").ok);
  EXPECT_EQ(h.app->invoke("close_auth_window").value.text, "null");
  EXPECT_FALSE(h.app->window("auth"));
  EXPECT_FALSE(h.app->wait_exit(50ms));

  // Built again, then closed by the user: the program ends with status 0.
  ASSERT_TRUE(h.app->invoke("open_auth_window").ok);
  auto w = h.app->window("auth");
  h.app->on_main([&] { w->simulate(shell::WindowEventKind::close_requested); });
  EXPECT_EQ(h.app->wait_exit(5s), 0);
}

}  // namespace
}  // namespace vrix

namespace vrix {
namespace {

// The whole round as a person sees it against the stand-in: the page's link signs in, the session
// is valid, a refresh hands out a new token, and sign out forgets it.
TEST(SignInRound, FromTheSignInPageToSignOut) {
  AccountHarness h;
  ASSERT_EQ(h.app->invoke("sign_in").value.text, "null");
  ASSERT_EQ(h.opener->opened().size(), 1u);
  auto page = http::Client(h.app->app().state().get<http::Engine>(), http::Limits{.total = std::chrono::seconds(5)})
                  .send_blocking({.url = h.opener->opened()[0]});
  ASSERT_TRUE(page && page->success());
  auto start = page->body.find("vrix://auth?");
  ASSERT_NE(start, std::string::npos) << page->body;
  std::string link = page->body.substr(start, page->body.find('"', start) - start);
  auto amp = link.find("&amp;");
  if (amp != std::string::npos) link.replace(amp, 5, "&");

  h.deliver({link});
  ASSERT_TRUE(h.wait_for_events("auth:callback-success", 1));
  auto state = test::answer_value(h.app->invoke("get_auth_state"));
  ASSERT_EQ(state["isAuthenticated"], true);
  std::string token = state["token"];
  EXPECT_EQ(test::answer_value(h.app->invoke("validate_token", json::write(json::Value{{"token", token}})))["id"], "user-demo");

  auto fresh = test::answer_value(h.app->invoke("refresh_token", json::write(json::Value{{"token", token}})));
  ASSERT_TRUE(fresh.is_string());
  ASSERT_EQ(h.app->invoke("save_token", json::write(json::Value{{"token", fresh}})).value.text, "null");
  EXPECT_EQ(test::answer_error(h.app->invoke("validate_token", json::write(json::Value{{"token", token}}))),
            "Token validation failed: 401 Unauthorized");

  ASSERT_EQ(h.app->invoke("sign_out").value.text, "null");
  EXPECT_EQ(h.app->invoke("get_auth_state").value.text, R"({"isAuthenticated":false,"token":null})");
  // The code was for one use only (past the duplicate window, the program does send it again).
  h.clock->advance(std::chrono::seconds(6));
  h.app->invoke("sign_in");
  h.deliver({link});
  ASSERT_TRUE(h.wait_for_events("auth:callback-error", 1));
  EXPECT_EQ(json::Value::parse(h.app->events().named("auth:callback-error")[0].payload.text),
            "Code exchange failed: 400 Bad Request");
}

}  // namespace
}  // namespace vrix
