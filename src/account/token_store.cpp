/*
 * Keeps the session token in the user's keychain and in a process-wide cache, and answers whether
 * a user is signed in. `auth_state` tries the development token, then the cache, then the
 * keychain, behind a gate that lets one caller read while the others wait. The gate goes from
 * not_run through running to done and never back, so `auth_state` reads the keychain at most once
 * per cache. One mutex guards token, gate and waiters, and is never held across a wait.
 */
#include "account/token_store.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "account/url_query.hpp"
#include "base/log.hpp"
#include "base/async/blocking.hpp"
#include "base/async/timeout.hpp"

namespace vrix::account {

namespace {

constexpr const char* kTarget = "app_lib::auth";

}  // namespace

platform::SecretKey session_token_key() { return {"vrix-app", "session-token"}; }

std::optional<std::string> AuthTokenCache::token() const {
  std::lock_guard l(mutex_);
  return token_;
}

void AuthTokenCache::set(std::optional<std::string> token) {
  std::lock_guard l(mutex_);
  token_ = std::move(token);
}

// The check and the store share one lock, so a newer token cannot arrive between them and be
// overwritten.
bool AuthTokenCache::set_if_empty(std::string token) {
  std::lock_guard l(mutex_);
  if (token_) return false;
  token_ = std::move(token);
  return true;
}

asio::awaitable<bool> AuthTokenCache::begin_load() {
  {
    std::lock_guard l(mutex_);
    if (gate_ == Gate::done) co_return false;
    if (gate_ == Gate::not_run) {
      gate_ = Gate::running;
      co_return true;
    }
  }
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) {
        // `std::function` needs a copyable target and a handler may be move-only, hence the shared
        // pointer.
        auto shared = std::make_shared<decltype(async::resumer(std::move(handler)))>(async::resumer(std::move(handler)));
        auto resume = [shared] { (*shared)(); };
        std::unique_lock l(mutex_);
        // The load may have finished since the first look at the gate; a waiter added after
        // `finish_load` took the list would never be resumed.
        if (gate_ == Gate::done) {
          l.unlock();
          resume();
          return;
        }
        load_waiters_.push_back(resume);
      },
      asio::use_awaitable);
  co_return false;
}

void AuthTokenCache::finish_load() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard l(mutex_);
    gate_ = Gate::done;
    waiters.swap(load_waiters_);
  }
  // Run outside the lock, since a resumed caller goes on to read the token, which takes `mutex_`
  // again.
  for (auto& w : waiters) w();
}

bool AuthTokenCache::load_done() const {
  std::lock_guard l(mutex_);
  return gate_ == Gate::done;
}

std::optional<std::string> cached_auth_token(const AuthTokenCache& cache) { return cache.token(); }
void set_cached_auth_token(AuthTokenCache& cache, std::optional<std::string> token) { cache.set(std::move(token)); }

Result<void> store_session_token(platform::Keychain& keychain, std::string_view token) {
  return keychain.store(session_token_key(), token);
}

Result<std::string> read_keychain_token(platform::Keychain& keychain) {
  auto bytes = VRIX_TRY(keychain.read(session_token_key()));
  if (auto at = first_invalid_utf8(bytes))
    return fail(fmt::format("the stored token is not valid UTF-8 (invalid byte sequence at index {})", *at));
  return bytes;
}

Result<void> delete_keychain_token(platform::Keychain& keychain, AuthTokenCache& cache) {
  // The keychain goes first: with the cache emptied before a failed removal, the user would seem
  // signed out while the token was still stored.
  if (auto r = keychain.remove(session_token_key()); !r)
    return fail("Impossible d'effacer le token du trousseau: " + r.error().text);
  cache.set(std::nullopt);
  return {};
}

std::shared_ptr<platform::Keychain> app_keychain(shell::Application& app) { return app.platform().keychain; }

std::optional<std::string> dev_auth_token(const Config& config) {
  auto v = Config::non_empty(config.auth_token);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return std::string(*v);
}

namespace {

json::Record state_of(const std::optional<std::string>& token) {
  json::Record r;
  r["isAuthenticated"] = token.has_value();
  r["token"] = token ? json::Record(*token) : json::Record(nullptr);
  return r;
}

asio::awaitable<void> load_from_keychain(shell::Application& app, AuthTokenCache& cache) {
  // The task holds its own share of the keychain, because after a time-out it outlives this
  // coroutine.
  auto read_task = [k = app_keychain(app)]() -> Result<std::string> {
    try {
      return read_keychain_token(*k);
    } catch (const std::exception& e) {
      return fail(fmt::format("Keychain worker failed: {}", e.what()));
    }
  };
  // A read that runs out of time goes on on the blocking pool; its result is dropped.
  auto reading = async::run_blocking(app.runtime().blocking_pool(), std::move(read_task));
  auto timed = async::with_timeout(std::move(reading), cache.load_limit());
  auto read = co_await std::move(timed);
  // An empty `read` means the limit passed, an empty `*read` that the keychain failed. Both are
  // only logged, and the cache stays as it was.
  if (!read) {
    log::warn(kTarget, "Lecture du token depuis le trousseau échouée: {}",
              fmt::format("Keychain read timed out after {} ms", cache.load_limit().count()));
  } else if (!*read) {
    log::warn(kTarget, "Lecture du token depuis le trousseau échouée: {}", read->error());
  } else if (!(*read)->empty()) {
    // A token put into the cache meanwhile (a sign-in, save_token) is newer than the stored one.
    cache.set_if_empty(std::move(**read));
  }
}

}  // namespace

asio::awaitable<json::Record> auth_state(shell::Application& app, AuthTokenCache& cache) {
  if (auto dev = dev_auth_token(app.environment())) {
    cache.set(*dev);
    co_return state_of(dev);
  }
  if (auto t = cache.token()) co_return state_of(t);
  // False also when an earlier load found nothing or failed: the answer then comes from the cache
  // alone, with no second read.
  if (co_await cache.begin_load()) {
    try {
      co_await load_from_keychain(app, cache);
    } catch (...) {
      // Without this the gate would stay at running and the waiting callers would hang.
      cache.finish_load();
      throw;
    }
    cache.finish_load();
  }
  co_return state_of(cache.token());
}

}  // namespace vrix::account
