/*
 * Sends the two session requests and picks the wanted part out of their JSON replies. Each request
 * passes the same steps in order: a reply must arrive, its status must be a success and its body
 * must parse; the first failure ends the coroutine with its error. Reading the reply's shape is
 * left to plain functions that touch no network.
 */
#include "account/session_user.hpp"

#include "account/service_api.hpp"
#include "base/http.hpp"

namespace vrix::account {

// For {"user": null, "data": {"user": {"id": "a"}}} the result is null, as the later places are
// not tried.
json::Value session_user_from_reply(const json::Value& reply) {
  if (reply.is_object() && reply.contains("user")) return reply["user"];
  for (const char* p : {"/data/user", "/session/user"}) {
    json::Value::json_pointer ptr(p);
    if (reply.contains(ptr)) return reply[ptr];
  }
  return reply;
}

// {"session": {"token": 7}, "token": "a"} gives nothing: the wrong type does not fall through to
// the second place.
std::optional<std::string> token_from_refresh_reply(const json::Value& reply) {
  const json::Value* found = nullptr;
  json::Value::json_pointer ptr("/session/token");
  if (reply.contains(ptr)) found = &reply[ptr];
  else if (reply.is_object() && reply.contains("token")) found = &reply["token"];
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::string> usage_owner(const json::Value& user) {
  if (!user.is_object()) return std::nullopt;
  auto id = user.find("id");
  if (id == user.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  return id->get<std::string>();
}

// Success does not mean a user was found: the value may be null or another shape, so callers must
// test for an object before using it.
asio::awaitable<Result<json::Value>> fetch_session_user(std::shared_ptr<http::Engine> http, std::string base_url,
                                                        std::string token, std::chrono::milliseconds limit) {
  http::Request req;
  req.method = "GET";
  req.url = base_url + "/api/auth/get-session";
  req.headers = {authorization_header(token), content_type_json_header(), app_client_header()};
  http::Client client(std::move(http), http::Limits{.total = limit});
  VRIX_CO_TRY(auto reply, co_await client.send(std::move(req)));
  if (!reply.success()) co_return fail("Token validation failed: " + http::status_text(reply.status));
  VRIX_CO_TRY(auto body, http::json_body(reply));
  co_return session_user_from_reply(body);
}

asio::awaitable<Result<json::Value>> fetch_session_user(shell::Application& app, std::string token) {
  auto limit = app.tuning().get<AccountLimits>().session_user;
  co_return co_await fetch_session_user(app.state().get<http::Engine>(), api_base_url(app.environment()), std::move(token),
                                        limit);
}

asio::awaitable<Result<std::string>> refresh_session_token(std::shared_ptr<http::Engine> http, std::string base,
                                                           std::string token, std::chrono::milliseconds limit) {
  // The Origin header takes no trailing slash, so all are stripped and Referer gets exactly one
  // back. The request URL is built from `base` unchanged.
  std::string origin = base;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  http::Request req;
  req.method = "POST";
  req.url = base + "/api/auth/electron/refresh";
  req.headers = {content_type_json_header(), app_client_header(), {"Origin", origin}, {"Referer", origin + "/"}};
  req.body = json::write(json::Value{{"token", token}});
  http::Client client(std::move(http), http::Limits{.total = limit});
  VRIX_CO_TRY(auto reply, co_await client.send(std::move(req)));
  if (!reply.success()) co_return fail("Token refresh failed: " + http::status_text(reply.status));
  VRIX_CO_TRY(auto body, http::json_body(reply));
  auto fresh = token_from_refresh_reply(body);
  if (!fresh) co_return fail("No token in refresh response");
  co_return *fresh;
}

}  // namespace vrix::account
