#pragma once
// Signing in through the browser: `sign_in` opens the service's sign-in page, and the page sends the
// browser to a "vrix://auth" link that carries the session token or a one-time code, which the
// program exchanges for the token. Either way the token ends in the cache and the keychain and every
// window hears "auth:callback-success" (or "auth:callback-error").
//
// A link with a token or a code is acted on only while a sign-in started by `sign_in` is pending
// (for `kSignInWindow` after it), so that no web page can silently sign the user into another
// account; other such links are logged and ignored.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "page_events.hpp"
#include "record_fields.hpp"
#include "shell/application.hpp"

namespace vrix::account {

// A finished sign-in: the session token the pages now use.
struct SignInSuccess {
  std::string token;

  static constexpr std::string_view page_name = "SignInSuccess";
  static constexpr auto fields = std::tuple{field("token", &SignInSuccess::token)};
};

inline constexpr PageEvent<SignInSuccess> kSignInSuccessEvent{"auth:callback-success"};
// The text of the fault that ended a sign-in.
inline constexpr PageEvent<std::string> kSignInErrorEvent{"auth:callback-error"};

inline constexpr std::chrono::minutes kSignInWindow{10};
inline constexpr std::chrono::seconds kDuplicateCodeWindow{5};

// The last sign-in code handed to an exchange and when, and the pending sign-in. Any thread (it
// takes its own mutex).
class DeepLinkCodeGuard {
 public:
  explicit DeepLinkCodeGuard(std::shared_ptr<Clock> clock = Clock::system()) : clock_(std::move(clock)) {}

  // False (and nothing changed) when `code` is the last code and fewer than 5 whole seconds have
  // passed since it was taken; otherwise takes `code` with the current time.
  bool take_code(const std::string& code);

  void sign_in_started();
  bool sign_in_pending() const;
  void sign_in_finished();

 private:
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  std::optional<std::string> code_;
  Clock::SteadyTime code_at_{};
  std::optional<Clock::SteadyTime> sign_in_at_;
};

// The listener of the shell's "deep-link://new-url" event: its payload is a JSON array of links.
// Main thread (the deep-link plug-in delivers there); a token link blocks it on the keychain write.
void handle_auth_deep_link(shell::Application& app, const json::Text& payload);
// Registers `handle_auth_deep_link` with the deep-link plug-in (start-up).
void listen_for_auth_deep_links(shell::Application& app);

// The token reached the program: cache, keychain, "auth:callback-success". Blocks on the keychain:
// the main thread or the blocking pool, never a runtime worker.
void complete_auth_with_token(shell::Application& app, const std::string& token);
// Starts the exchange of `code` as a task and returns at once. Any thread.
void spawn_auth_code_exchange(shell::Application& app, std::string code, std::optional<std::string> source);
// Runs on the runtime and awaits the service; the token it gets is stored from the blocking pool.
asio::awaitable<void> exchange_auth_code(std::weak_ptr<shell::Application> app, std::string code,
                                         std::optional<std::string> source);

// The token in an exchange reply, from the first of its places that exists.
std::optional<std::string> token_from_exchange_reply(const json::Value& reply);

}  // namespace vrix::account
