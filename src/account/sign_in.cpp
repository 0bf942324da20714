#include "account/sign_in.hpp"

#include <algorithm>
#include <cctype>

#include "account/service_api.hpp"
#include "account/token_store.hpp"
#include "account/url_query.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "plugins/deep_link.hpp"

namespace vrix::account {

namespace {
constexpr const char* kTarget = "app_lib::auth";
// What a signed-out user is told of a link that came when no sign-in was waiting for it. The sign-in
// page knows this exact text (its French table's auth_flow.link_expired) and shows its own language's.
constexpr const char* kExpiredLinkText = "Ce lien de connexion a expiré. Reconnectez-vous.";
// What the sign-in screen is told of an exchange that got no reply (no connection, a time-out): the
// pages read it as a network failure. The client's own text, which names the service's address,
// goes only to the log.
constexpr const char* kUnreachableText = "Network error: the sign-in service could not be reached";

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

bool DeepLinkCodeGuard::take_code(const std::string& code) {
  auto now = clock_->steady_now();
  std::lock_guard l(mutex_);
  if (code_ && *code_ == code && std::chrono::duration_cast<std::chrono::seconds>(now - code_at_) < kDuplicateCodeWindow)
    return false;
  code_ = code;
  code_at_ = now;
  return true;
}

void DeepLinkCodeGuard::sign_in_started() {
  auto now = clock_->steady_now();
  std::lock_guard l(mutex_);
  sign_in_at_ = now;
}

bool DeepLinkCodeGuard::sign_in_pending() const {
  auto now = clock_->steady_now();
  std::lock_guard l(mutex_);
  return sign_in_at_ && now - *sign_in_at_ < kSignInWindow;
}

void DeepLinkCodeGuard::sign_in_finished() {
  std::lock_guard l(mutex_);
  sign_in_at_.reset();
}

std::optional<std::string> token_from_exchange_reply(const json::Value& reply) {
  const json::Value* found = nullptr;
  if (reply.is_object()) {
    for (const char* key : {"token", "access_token", "sessionToken", "session_token", "authToken"}) {
      if (reply.contains(key)) {
        found = &reply[key];
        break;
      }
    }
    if (!found && reply.contains("session") && reply["session"].is_object() && reply["session"].contains("token"))
      found = &reply["session"]["token"];
  }
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

namespace {

// An empty token is no sign-in: nothing is stored. True when `token` was refused.
bool refuse_empty_token(shell::Application& app, const std::string& token) {
  if (!token.empty()) return false;
  log::warn(kTarget, "Deep link auth: token vide, ignoré");
  app.events().emit(kSignInErrorEvent("Token vide"));
  return true;
}

// After the keychain write: the sign-in is over and the pages hear of it, whether or not the
// keychain kept the token (the cache has it for this run).
void finish_auth_with_token(shell::Application& app, const std::string& token, const Result<void>& stored) {
  if (!stored) log::error(kTarget, "Échec de l'écriture du token dans le trousseau: {}", stored.error());
  app.state().get<DeepLinkCodeGuard>()->sign_in_finished();
  app.events().emit(kSignInSuccessEvent(SignInSuccess{token}));
  log::info(kTarget, "Auth callback traité avec succès");
}

}  // namespace

void complete_auth_with_token(shell::Application& app, const std::string& token) {
  if (refuse_empty_token(app, token)) return;
  set_cached_auth_token(*app.state().get<AuthTokenCache>(), token);
  finish_auth_with_token(app, token, store_session_token(*app_keychain(app), token));
}

asio::awaitable<void> exchange_auth_code(std::weak_ptr<shell::Application> weak_app, std::string code,
                                         std::optional<std::string> source) {
  std::chrono::milliseconds limit = AccountLimits{}.code_exchange;
  std::string base_url;
  std::shared_ptr<http::Engine> engine;
  if (auto app = weak_app.lock()) {
    base_url = api_base_url(app->environment());
    limit = app->tuning().get<AccountLimits>().code_exchange;
    engine = app->state().get<http::Engine>();
  }
  // A program already gone has nobody to hand a token to.
  if (!engine) co_return;
  http::Request req;
  req.method = "POST";
  req.url = base_url + "/api/auth/electron/exchange";
  req.headers = {content_type_json_header(), app_client_header()};
  json::Record body;
  body["code"] = code;
  body["source"] = source ? *source : std::string("web");
  req.body = json::write(body);
  http::Client client(std::move(engine), http::Limits{.total = limit});
  auto reply = co_await client.send(std::move(req));
  // The task holds no strong reference while it waits, so that it never keeps a closing program alive.
  auto app = weak_app.lock();
  if (!app) co_return;

  std::string message;
  if (!reply) {
    log::warn(kTarget, "Code exchange failed: {}", reply.error());
    app->events().emit(kSignInErrorEvent(kUnreachableText));
    co_return;
  }
  std::optional<std::string> token;
  if (!reply->success()) {
    message = "Code exchange failed: " + http::status_text(reply->status);
  } else if (auto parsed = http::json_body(*reply); !parsed) {
    message = parsed.error().text;
  } else if (auto found = token_from_exchange_reply(*parsed); !found) {
    message = "Code exchange succeeded but no token was returned";
  } else {
    token = std::move(found);
  }
  if (token) {
    // As `complete_auth_with_token`, but the keychain write, which blocks until the secret service
    // answers, runs on the blocking pool: a runtime worker never waits for it.
    if (refuse_empty_token(*app, *token)) co_return;
    set_cached_auth_token(*app->state().get<AuthTokenCache>(), *token);
    auto storing = app->runtime().run_blocking([keychain = app_keychain(*app), t = *token] { return store_session_token(*keychain, t); });
    const Result<void> stored = co_await std::move(storing);
    finish_auth_with_token(*app, *token, stored);
    co_return;
  }
  // The status text already says what failed; other failures get the prefix once.
  log::warn(kTarget, "{}", message.starts_with("Code exchange ") ? message : "Code exchange failed: " + message);
  app->events().emit(kSignInErrorEvent(message));
}

void spawn_auth_code_exchange(shell::Application& app, std::string code, std::optional<std::string> source) {
  app.runtime().spawn(exchange_auth_code(app.weak_from_this(), std::move(code), std::move(source)));
}

void handle_auth_deep_link(shell::Application& app, const json::Text& payload) {
  auto parsed = json::parse(payload.text);
  if (!parsed || !parsed->value.is_array()) return;
  for (const auto& item : parsed->value)
    if (!item.is_string()) return;

  for (const auto& item : parsed->value) {
    const std::string text = item.get<std::string>();
    const std::string shown = loggable_link(text);
    log::info(kTarget, "Deep link reçu: {}", shown);
    auto url = parse_url(text);
    if (!url) {
      log::warn(kTarget, "URL deep link invalide: {}", shown);
      continue;
    }
    // Scheme and host are compared without regard to case, as URLs define them.
    if (url->scheme != "vrix" || !ascii_iequals(url->host, "auth")) continue;

    auto token = find_query_param(*url, {"token", "access_token", "session_token", "authToken"});
    auto code = token ? std::nullopt : find_query_param(*url, {"code", "auth_code"});
    auto source = find_query_param(*url, {"source"});
    if (!token && !code) {
      app.events().emit(kSignInErrorEvent("Token ou code manquant dans l'URL"));
      log::warn(kTarget, "Deep link auth sans token ni code: {}", shown);
      continue;
    }
    auto guard = app.state().get<DeepLinkCodeGuard>();
    if (!guard->sign_in_pending()) {
      log::warn(kTarget, "Deep link auth ignoré: aucune connexion en cours ({})", shown);
      // Refused all the same; but a user still signed out (the browser took too long, or the
      // program was restarted) is told why nothing happens, on the sign-in screen.
      auto cache = app.state().get<AuthTokenCache>();
      if (!cache->token()) app.events().emit(kSignInErrorEvent(kExpiredLinkText));
      continue;
    }
    if (token) {
      complete_auth_with_token(app, *token);
      continue;
    }
    if (!guard->take_code(*code)) {
      log::info(kTarget, "Deep link auth: code déjà traité il y a <5s, ignoré (livraison en double)");
      continue;
    }
    spawn_auth_code_exchange(app, *code, source);
  }
}

void listen_for_auth_deep_links(shell::Application& app) {
  if (auto* plugin = app.plugin<plugins::DeepLinkPlugin>())
    plugin->listen([&app](const json::Text& payload) { handle_auth_deep_link(app, payload); });
}

}  // namespace vrix::account
