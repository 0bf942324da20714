#pragma once
// The session token: one item in the user's keychain (service "vrix-app", account "session-token"),
// and the process-wide `AuthTokenCache` that the native side reads it from, filled once from the
// keychain (at most `load_limit` of waiting) or from the development variable VRIX_DEV_AUTH_TOKEN.
//
// An empty token counts as no token: an empty keychain item leaves the program signed out.
//
// Threads: the cache's calls from any thread (they take its own mutex only). `store_session_token`,
// `read_keychain_token` and `delete_keychain_token` block on the keychain: they run on the main
// thread inside a sync command or on the blocking pool, never on a runtime worker. `auth_state` is
// awaited from a coroutine; its keychain read runs on the blocking pool.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "keychain/keychain.hpp"
#include "shell/application.hpp"

namespace vrix::account {

// The keychain item of the session token.
platform::SecretKey session_token_key();

class AuthTokenCache {
 public:
  explicit AuthTokenCache(std::chrono::milliseconds load_limit = std::chrono::milliseconds(5000))
      : load_limit_(load_limit) {}

  std::optional<std::string> token() const;
  void set(std::optional<std::string> token);
  // Stores `token` only while the cache is empty; false when a token was already there.
  bool set_if_empty(std::string token);

  std::chrono::milliseconds load_limit() const { return load_limit_; }

  // The run-once gate of the keychain load: true for the one caller that must run the load (it
  // calls `finish_load` afterwards); false, after waiting for a running load, for every other.
  asio::awaitable<bool> begin_load();
  void finish_load();
  bool load_done() const;

 private:
  enum class Gate { not_run, running, done };
  const std::chrono::milliseconds load_limit_;
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  Gate gate_ = Gate::not_run;
  std::vector<std::function<void()>> load_waiters_;
};

// Copies of the cache's token, as the rest of the program uses them.
std::optional<std::string> cached_auth_token(const AuthTokenCache& cache);
void set_cached_auth_token(AuthTokenCache& cache, std::optional<std::string> token);

// The keychain operations on the session token's item (blocking).
Result<void> store_session_token(platform::Keychain& keychain, std::string_view token);
Result<std::string> read_keychain_token(platform::Keychain& keychain);
// Deletes the item and empties the cache; a missing item is a success. On failure the cache keeps
// its token and the text is "Impossible d'effacer le token du trousseau: <reason>".
Result<void> delete_keychain_token(platform::Keychain& keychain, AuthTokenCache& cache);

// The keychain service registered with the application, or the error that there is none.
std::shared_ptr<platform::Keychain> app_keychain(shell::Application& app);

// The configured development token (VRIX_DEV_AUTH_TOKEN) when set, valid UTF-8 and not empty.
std::optional<std::string> dev_auth_token(const Config& config);

// The {isAuthenticated, token} answer of the cache's current content, loading it first when needed.
asio::awaitable<json::Record> auth_state(shell::Application& app, AuthTokenCache& cache);

}  // namespace vrix::account
