// The session token store: get_auth_state with its one-time keychain load, save_token, clear_token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account_harness.hpp"
#include "wait.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using test::AccountHarness;
using test::answer_error;
using test::answer_value;
using ::testing::HasSubstr;

// The item the program itself reads and writes. Tests use it to put bytes into the keychain
// directly, past save_token and its cache.
const platform::SecretKey kKey{"vrix-app", "session-token"};

// Returns the raw JSON text, so the tests also fix the key order and the explicit null of a
// signed-out answer.
std::string state_text(test::TestApp& app) {
  auto a = app.invoke("get_auth_state");
  EXPECT_TRUE(a.ok);
  return a.value.text;
}

TEST(TokenStore, NoItemGivesSignedOutOnceWithOneWarningAndOneRead) {
  AccountHarness h;
  EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":false,"token":null})");
  EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":false,"token":null})");
  // A failed read uses up the one load just as a successful one does: the second answer comes
  // without asking the keychain or warning again.
  EXPECT_EQ(h.keychain->reads(), 1);
  auto warnings = h.captured->containing("Lecture du token depuis le trousseau échouée: ");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("[WARN]"));
  EXPECT_THAT(warnings[0], HasSubstr(platform::kSecretNotFound));
}

TEST(TokenStore, AStoredItemIsReadOnceThenServedFromTheCache) {
  AccountHarness h;
  ASSERT_TRUE(h.keychain->store(kKey, "stored-tok"));
  EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":true,"token":"stored-tok"})");
  // This write goes around the cache, so an answer that still shows the old token proves the
  // keychain was not read again.
  ASSERT_TRUE(h.keychain->store(kKey, "changed-behind-our-back"));
  EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":true,"token":"stored-tok"})");
  EXPECT_EQ(h.keychain->reads(), 1);
}

TEST(TokenStore, AnEmptyOrUndecodableItemLeavesTheProgramSignedOut) {
  // In the second value C3 A9 is a complete two-byte character, at index 0 and 1. The C3 at index
  // 2 needs a continuation byte but is followed by "(", hence the index in the message.
  for (std::string bytes : {std::string(), std::string("\xC3\xA9\xC3(", 4)}) {
    AccountHarness h;
    ASSERT_TRUE(h.keychain->store(kKey, bytes));
    EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":false,"token":null})");
    EXPECT_FALSE(h.cache->token());
    if (!bytes.empty()) {
      EXPECT_EQ(h.captured->containing("not valid UTF-8 (invalid byte sequence at index 2)").size(), 1u);
    }
  }
}

TEST(TokenStore, ASlowKeychainReadIsGivenUpAtTheLimitAndNeverRepeated) {
  // The program waits 5 s for a read; here 200 ms for a read held until the answers are in, so they
  // cannot have waited for it.
  AccountHarness h({.keychain_load_limit = 200ms});
  ASSERT_TRUE(h.keychain->store(kKey, "late-tok"));
  // A read in progress keeps its own share of the keychain. The count taken before it starts is
  // the one to return to once the abandoned read has let go.
  const auto keychain_owners = h.keychain.use_count();
  h.keychain->hold_reads();
  auto start = std::chrono::steady_clock::now();
  // Two calls at once: both must give up at the limit, with one read and one warning between them.
  auto first = h.app->invoke_async("get_auth_state");
  auto second = h.app->invoke_async("get_auth_state");
  auto a = first.get();
  auto b = second.get();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "the answers wait out the limit";
  EXPECT_EQ(a.value.text, R"({"isAuthenticated":false,"token":null})");
  EXPECT_EQ(b.value.text, a.value.text);
  // The abandoned read finishes and lets go of the keychain; its result is dropped.
  h.keychain->release_reads();
  ASSERT_TRUE(h.keychain->wait_finished_reads(1, 10s));
  ASSERT_TRUE(test::wait_until([&] { return h.keychain.use_count() == keychain_owners; }, 10s));
  // The late read did find a token, but the load was already settled as signed out, and it stays
  // so without another read.
  EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":false,"token":null})");
  EXPECT_EQ(h.keychain->reads(), 1);
  auto warnings = h.captured->containing("Lecture du token depuis le trousseau échouée: Keychain read timed out after 200 ms");
  EXPECT_EQ(warnings.size(), 1u);
  // The harness shortened the limit above, so the default is checked on a fresh cache.
  EXPECT_EQ(account::AuthTokenCache{}.load_limit(), 5000ms);
}

TEST(TokenStore, ConcurrentFirstCallsShareOneRead) {
  AccountHarness h;
  ASSERT_TRUE(h.keychain->store(kKey, "tok"));
  // The delay keeps the first load open long enough for the other calls to arrive while it runs.
  h.keychain->set_read_delay(150ms);
  std::vector<std::future<shell::CommandAnswer>> calls;
  for (int i = 0; i < 6; ++i) calls.push_back(h.app->invoke_async("get_auth_state"));
  for (auto& c : calls) EXPECT_EQ(c.get().value.text, R"({"isAuthenticated":true,"token":"tok"})");
  EXPECT_EQ(h.keychain->reads(), 1);
}

TEST(TokenStore, ATokenSavedDuringTheLoadWinsOverTheStoredOne) {
  AccountHarness h;
  ASSERT_TRUE(h.keychain->store(kKey, "old"));
  h.keychain->hold_reads();
  auto loading = h.app->invoke_async("get_auth_state");
  // The load must have begun before the save. Otherwise the token would already be cached and the
  // race would not take place.
  ASSERT_TRUE(test::wait_until([&] { return h.keychain->reads() == 1; }));  // the load is under way
  // The save completes while the read is still held, so it does not wait for the load.
  ASSERT_EQ(h.app->invoke("save_token", R"({"token":"new"})").value.text, "null");
  h.keychain->release_reads();
  // Even the call that started the load answers with the newer token: the value it read does not
  // overwrite the saved one.
  EXPECT_EQ(loading.get().value.text, R"({"isAuthenticated":true,"token":"new"})");
  EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":true,"token":"new"})");
}

TEST(TokenStore, SaveReplacesTheItemAndARefusedWriteStillCaches) {
  AccountHarness h;
  ASSERT_EQ(h.app->invoke("save_token", R"({"token":"one"})").value.text, "null");
  ASSERT_EQ(h.app->invoke("save_token", R"({"token":"two"})").value.text, "null");
  EXPECT_EQ(h.stored_token(), "two");
  EXPECT_EQ(h.cache->token(), "two");

  h.keychain->refuse_stores("User interaction is not allowed.");
  // The caller gets the error and the keychain keeps "two", but the cache already has "three", and
  // get_auth_state answers from the cache.
  EXPECT_EQ(answer_error(h.app->invoke("save_token", R"({"token":"three"})")), "User interaction is not allowed.");
  EXPECT_EQ(h.stored_token(), "two");
  EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":true,"token":"three"})");

  // An empty token is refused and changes nothing.
  EXPECT_EQ(answer_error(h.app->invoke("save_token", R"({"token":""})")), "the session token is empty");
  EXPECT_EQ(h.cache->token(), "three");
  // A missing argument is reported as invalid arguments, unlike the empty token above, which has
  // its own message.
  EXPECT_THAT(answer_error(h.app->invoke("save_token", R"({})")), HasSubstr("invalid args `token`"));
}

TEST(TokenStore, ClearDeletesAndAMissingItemIsASuccess) {
  AccountHarness h;
  ASSERT_EQ(h.app->invoke("save_token", R"({"token":"tok"})").value.text, "null");
  EXPECT_EQ(h.app->invoke("clear_token").value.text, "null");
  EXPECT_FALSE(h.stored_token());
  EXPECT_FALSE(h.cache->token());
  // The item is already gone, and clearing again still succeeds.
  EXPECT_EQ(h.app->invoke("clear_token").value.text, "null");

  ASSERT_EQ(h.app->invoke("save_token", R"({"token":"kept"})").value.text, "null");
  h.keychain->refuse_removes("The user name or passphrase you entered is not correct.");
  EXPECT_EQ(answer_error(h.app->invoke("clear_token")),
            "Impossible d'effacer le token du trousseau: The user name or passphrase you entered is not correct.");
  // The cache is cleared only after the keychain has agreed, so a refusal leaves the token in use.
  EXPECT_EQ(h.cache->token(), "kept");
}

TEST(TokenStore, TheDevelopmentTokenWinsOverEverything) {
  AccountHarness h(test::AccountOptions{.dev_token = "dev-tok"});
  EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":true,"token":"dev-tok"})");
  // Clearing succeeds but does not touch the development token, which goes on answering. The
  // keychain is never read for it.
  EXPECT_EQ(h.app->invoke("clear_token").value.text, "null");
  EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":true,"token":"dev-tok"})");
  EXPECT_EQ(h.keychain->reads(), 0);
}

TEST(TokenStore, AnEmptyOrInvalidDevelopmentTokenIsNone) {
  // The byte FF cannot occur in UTF-8. Such a value is treated as not set, so the ordinary load
  // goes ahead, as the one read shows.
  for (const char* dev : {"", "\xff"}) {
    SCOPED_TRACE(dev);
    AccountHarness h(test::AccountOptions{.dev_token = std::string(dev)});
    EXPECT_EQ(state_text(*h.app), R"({"isAuthenticated":false,"token":null})");
    EXPECT_EQ(h.keychain->reads(), 1);
  }
}

TEST(TokenStore, NoTokenReachesALogLine) {
  AccountHarness h;
  // Both tokens begin with "secret-", so a single search covers the loaded and the saved one.
  ASSERT_TRUE(h.keychain->store(kKey, "secret-in-keychain"));
  state_text(*h.app);
  h.app->invoke("save_token", R"({"token":"secret-saved"})");
  // The refusal takes clear_token through its error path, so the log of a failure is searched too.
  h.keychain->refuse_removes("refused");
  h.app->invoke("clear_token");
  for (const auto& line : h.captured->lines()) EXPECT_EQ(line.find("secret-"), std::string::npos) << line;
}

}  // namespace
}  // namespace vrix
