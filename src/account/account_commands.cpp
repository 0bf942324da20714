#include "account/account_commands.hpp"

#include <mutex>

#include <fmt/format.h>

#include "account/service_api.hpp"
#include "account/session_user.hpp"
#include "account/sign_in.hpp"
#include "account/sign_out.hpp"
#include "account/token_store.hpp"
#include "base/async/event.hpp"
#include "base/log.hpp"
#include "plugins/opener.hpp"
#include "base/http.hpp"

namespace vrix::account {

namespace {

asio::awaitable<Result<json::Text>> get_auth_state(CommandContext& ctx) {
  auto cache = ctx.state<AuthTokenCache>();
  co_return json::Text(co_await auth_state(ctx.app(), *cache));
}

struct TokenArgs {
  std::string token;
  static constexpr auto fields = std::tuple{field("token", &TokenArgs::token)};
};

Result<json::Text> save_token(CommandContext& ctx, const TokenArgs& args) {
  const auto& token = args.token;
  auto cache = ctx.state<AuthTokenCache>();
  // An empty token would read as "signed in" to some and "signed out" to others: refuse it.
  if (token.empty()) return fail("the session token is empty");
  auto stored = store_session_token(*app_keychain(ctx.app()), token);
  set_cached_auth_token(*cache, token);
  VRIX_TRY(std::move(stored));
  return json::Text::null();
}

Result<json::Text> clear_token(CommandContext& ctx) {
  auto cache = ctx.state<AuthTokenCache>();
  VRIX_TRY(delete_keychain_token(*app_keychain(ctx.app()), *cache));
  return json::Text::null();
}

asio::awaitable<Result<json::Text>> validate_token(CommandContext& ctx, const TokenArgs& args) {
  auto token = args.token;
  VRIX_CO_TRY(auto user, co_await fetch_session_user(ctx.app(), std::move(token)));
  // A dead session (no user object) must not read as a valid token.
  if (!user.is_object()) co_return fail("Token validation failed: the service returned no user for this session");
  co_return json::Text(user);
}

asio::awaitable<Result<json::Text>> refresh_token(CommandContext& ctx, const TokenArgs& args) {
  auto token = args.token;
  auto limit = ctx.app().tuning().get<AccountLimits>().token_refresh;
  VRIX_CO_TRY(auto fresh, co_await refresh_session_token(ctx.app().state().get<http::Engine>(),
                                                               api_base_url(ctx.app().environment()), std::move(token), limit));
  co_return json::Text::string(fresh);
}

// The opener's end as `sign_in` waits for it.
struct OpenerEnd {
  async::Event ended;
  std::mutex mutex;
  Result<void> outcome;
};

// Opens the sign-in page and waits for the opener to end, at most `browser_open`: the page then
// shows a refused open with the address, so the user can open it by hand. The failure's text begins
// with the address.
asio::awaitable<Result<json::Text>> sign_in(CommandContext& ctx) {
  auto guard = ctx.state<DeepLinkCodeGuard>();
  auto* opener = ctx.app().plugin<plugins::OpenerPlugin>();
  const std::string url = api_base_url(ctx.app().environment()) + "/signin?redirect=electron";
  auto refused = [&url](const std::string& why) { return fail(fmt::format("Could not open {} in the browser: {}", url, why)); };
  if (!opener) co_return refused("no URL opener is available");
  const auto limit = ctx.app().tuning().get<AccountLimits>().browser_open;
  guard->sign_in_started();
  auto end = std::make_shared<OpenerEnd>();
  auto started = opener->open(url, [end](Result<void> outcome) {
    {
      std::lock_guard l(end->mutex);
      end->outcome = std::move(outcome);
    }
    end->ended.raise();
  });
  if (!started) {
    guard->sign_in_finished();
    co_return refused(started.error().text);
  }
  if (co_await end->ended.wait_for(limit)) {
    std::lock_guard l(end->mutex);
    if (!end->outcome) {
      guard->sign_in_finished();
      log::warn("app_lib::auth", "Sign-in page not opened: {}", end->outcome.error());
      co_return refused(end->outcome.error().text);
    }
  }
  co_return json::Text::null();
}

constexpr CommandEntry kAccountCommands[] = {
    async_command<get_auth_state>("get_auth_state", Owner::account),
    sync_command<save_token>("save_token", Owner::account),
    sync_command<clear_token>("clear_token", Owner::account),
    async_command<validate_token>("validate_token", Owner::account),
    async_command<refresh_token>("refresh_token", Owner::account),
    async_command<sign_in>("sign_in", Owner::account),
    sync_command<account::sign_out>("sign_out", Owner::account),
};

}  // namespace

std::span<const CommandEntry> account_commands() { return kAccountCommands; }

}  // namespace vrix::account
