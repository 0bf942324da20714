/*
 * Models sign-in with one-time codes and session tokens, and installs the HTTP routes that use
 * them. The sign-in page issues a code, the exchange route trades it for a token, and the refresh
 * route swaps that token for a new one. Other routes here check the bearer token against the same
 * model before they answer. The model is shared by all these handlers, which run on the server's
 * threads, so its functions lock a mutex around the code and token sets.
 */
#include "service.hpp"

#include "chat_routes.hpp"
#include "context_route.hpp"
#include "question_detection_route.hpp"

#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vrix::standin {

// Must be called with mutex_ held, because it advances counter_. If the counter goes from 4 to 5,
// the prefix "code" gives "code-5-" and 16 hex digits. Codes and tokens share the counter, which
// keeps values apart within a model, while the random part makes them differ between runs.
std::string AccountModel::next_id(const char* prefix) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{}-{}-{:016x}", prefix, ++counter_, rng());
}

std::string AccountModel::issue_code() {
  std::lock_guard l(mutex_);
  auto code = next_id("code");
  codes_.insert(code);
  return code;
}

std::string AccountModel::issue_token() {
  std::lock_guard l(mutex_);
  auto token = next_id("session");
  tokens_.insert(token);
  return token;
}

void AccountModel::add_token(const std::string& token) {
  std::lock_guard l(mutex_);
  tokens_.insert(token);
}

bool AccountModel::valid(const std::string& token) const {
  std::lock_guard l(mutex_);
  return tokens_.count(token) > 0;
}

std::optional<std::string> AccountModel::redeem(const std::string& code) {
  std::lock_guard l(mutex_);
  // Erasing is both the check and the use of the code, under one lock, so two simultaneous
  // exchanges of the same code cannot both succeed.
  if (!codes_.erase(code)) return std::nullopt;
  auto token = next_id("session");
  tokens_.insert(token);
  return token;
}

std::optional<std::string> AccountModel::refresh(const std::string& token) {
  std::lock_guard l(mutex_);
  // The old token stops being valid as soon as its replacement is made; an unknown token changes
  // nothing.
  if (!tokens_.erase(token)) return std::nullopt;
  auto fresh = next_id("session");
  tokens_.insert(fresh);
  return fresh;
}

// Spliced unquoted into the session reply, so it must stay a complete JSON object.
std::string AccountModel::user_json() const {
  return R"({"id":"user-demo","email":"demo@example.test","name":"Demo User","plan":"free"})";
}

namespace {

std::optional<std::string> bearer(const RecordedRequest& r) {
  auto h = r.header("authorization");
  if (!h || !h->starts_with("Bearer ")) return std::nullopt;
  // Skips the 7 characters of "Bearer ", so "Bearer abc" gives "abc"; the scheme's case must match
  // exactly.
  return h->substr(7);
}

std::optional<std::string> body_member(const RecordedRequest& r, const char* key) {
  // With exceptions turned off, malformed JSON gives a discarded value, which fails the object
  // test below. A member of another type, as in {"code":5}, also counts as absent.
  auto v = nlohmann::json::parse(r.body, nullptr, false);
  if (!v.is_object() || !v.contains(key) || !v[key].is_string()) return std::nullopt;
  return v[key].get<std::string>();
}

std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

const Reply kUnauthorized = Reply::json(401, R"({"error":"unauthorized"})");

}  // namespace

// The handlers hold the model by shared_ptr, so it lives as long as any of them stays registered.
void install_service_routes(Server& server, std::shared_ptr<AccountModel> model) {
  server.on("GET", "/signin", [model](const RecordedRequest&) {
    // Each page load issues its own code, so reloading does not reuse one already spent.
    auto link = fmt::format("vrix://auth?code={}&source=web", model->issue_code());
    Reply r;
    r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    // The link appears twice with different escaping: {0} is an HTML attribute, where "&" becomes
    // "&amp;", and {1} is a script string quoted by the JSON dump. Doubled braces are literal ones
    // for fmt. The script follows the link by itself after 500 ms.
    r.body = fmt::format(
        "<!doctype html><html><head><title>Sign in</title></head><body>"
        "<h1>Sign in (local stand-in service)</h1>"
        "<p>This page stands in for the real sign-in. Follow the link to hand a one-time code back to "
        "the program.</p><p><a id=\"continue\" href=\"{0}\">Continue as Demo User</a></p>"
        "<script>setTimeout(function(){{window.location.href={1};}},500);</script>"
        "</body></html>",
        html_escape(link), nlohmann::json(link).dump());
    return r;
  });
  server.on("POST", "/api/auth/electron/exchange", [model](const RecordedRequest& req) {
    auto code = body_member(req, "code");
    if (!code) return Reply::json(400, R"({"error":"invalid_request"})");
    auto token = model->redeem(*code);
    if (!token) return Reply::json(400, R"({"error":"invalid_code"})");
    return Reply::json(200, nlohmann::json{{"token", *token}}.dump());
  });
  server.on("GET", "/api/auth/get-session", [model](const RecordedRequest& req) {
    auto token = bearer(req);
    if (!token || !model->valid(*token)) return kUnauthorized;
    return Reply::json(200, fmt::format(R"({{"session":{{"expiresAt":"2099-01-01T00:00:00Z"}},"user":{}}})",
                                        model->user_json()));
  });
  // Takes the token from the body, not the Authorization header. A missing one gives 400, an
  // unknown or already replaced one 401.
  server.on("POST", "/api/auth/electron/refresh", [model](const RecordedRequest& req) {
    auto token = body_member(req, "token");
    if (!token) return Reply::json(400, R"({"error":"invalid_request"})");
    auto fresh = model->refresh(*token);
    if (!fresh) return kUnauthorized;
    return Reply::json(200, nlohmann::json{{"session", {{"token", *fresh}}}}.dump());
  });
  server.on("POST", "/api/ai/openai/realtime-session/usage", [model](const RecordedRequest& req) {
    auto token = bearer(req);
    if (!token || !model->valid(*token)) return kUnauthorized;
    return Reply::json(200, R"({"ok":true})");
  });
  // The token is checked before the request is handed on, so an unauthorized caller gets 401
  // whatever its body holds.
  server.on("POST", std::string(kContextSummaryPath), [model](const RecordedRequest& req) {
    auto token = bearer(req);
    if (!token || !model->valid(*token)) return kUnauthorized;
    return context_summary_from_request(req);
  });
  server.on("POST", std::string(kCompanyResearchPath), [model](const RecordedRequest& req) {
    auto token = bearer(req);
    if (!token || !model->valid(*token)) return kUnauthorized;
    return company_research_from_request(req);
  });
  server.on("POST", std::string(kQuestionDetectionPath), [model](const RecordedRequest& req) {
    auto token = bearer(req);
    if (!token || !model->valid(*token)) return kUnauthorized;
    return question_detection_from_request(req);
  });
  install_chat_routes(server, model);
}

}  // namespace vrix::standin
