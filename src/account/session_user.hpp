#pragma once
// Who the session token belongs to, and trading a token for a newer one.
#include <chrono>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/application.hpp"
#include "base/http.hpp"

namespace vrix::account {

// The user in a session reply: "user" of the top-level object, else "/data/user", else
// "/session/user", else the whole reply. A present member decides, even when it is null.
json::Value session_user_from_reply(const json::Value& reply);
// The token in a refresh reply: "/session/token", else "token" of the top-level object; the first
// that exists must be a string.
std::optional<std::string> token_from_refresh_reply(const json::Value& reply);

// The usage owner of a session user: its member "id" when that is a non-empty text.
std::optional<std::string> usage_owner(const json::Value& user);

// The requests below run on the runtime and await the network; they hold no lock.
// Asks the service at `base_url` whom `token` belongs to (GET /api/auth/get-session), within `limit`,
// through the engine `http`.
asio::awaitable<Result<json::Value>> fetch_session_user(std::shared_ptr<http::Engine> http, std::string base_url,
                                                        std::string token,
                                                        std::chrono::milliseconds limit = std::chrono::seconds(10));
// The same, at the service and with the time limit that `app` is configured with.
asio::awaitable<Result<json::Value>> fetch_session_user(shell::Application& app, std::string token);

// A newer token for `token` (POST /api/auth/electron/refresh) from the service at `base_url`, within `limit`.
asio::awaitable<Result<std::string>> refresh_session_token(std::shared_ptr<http::Engine> http, std::string base_url,
                                                           std::string token, std::chrono::milliseconds limit);

}  // namespace vrix::account
