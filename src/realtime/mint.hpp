#pragma once
// The short-lived realtime secret: one POST to the service's realtime-session route, authenticated
// with the session token. The secret goes back to the caller only; it is never logged or stored.
//
// Runs in the caller's task on the runtime; holds no lock and touches no shared state.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/async/asio.hpp"
#include "base/http.hpp"

namespace vrix::realtime {

inline constexpr std::string_view kRealtimeModel = "gpt-realtime-2.1-mini";
inline constexpr std::string_view kRealtimeSessionRoute = "/api/ai/openai/realtime-session";
inline constexpr std::string_view kMissingClientSecret = "Invalid realtime session payload: missing client secret";
inline constexpr std::string_view kInvalidSessionJson = "Invalid realtime session payload: invalid JSON";

struct MintedSecret {
  std::string client_secret;
  // Absent when the reply carries no text "reservationId"; an empty text is kept as it came.
  std::optional<std::string> reservation_id;
};

// The reservation to record for a minted secret: an empty id counts as none, since it would pool the
// totals of different sessions under one key.
std::optional<std::string> usable_reservation(const MintedSecret& minted);

// The request body: keys in ascending order, `instructions` and `purpose` left out when absent or
// empty.
std::string realtime_session_body(const std::optional<std::string>& instructions, const std::optional<std::string>& purpose);

// The secret of a reply body, by the first of the four pointers that resolves; none when that value
// is not a non-empty string.
std::optional<std::string> client_secret_of(const json::Value& reply);

// The error text of a refused mint: the service's "x-error-code" when it is one of the known codes
// (and made of tabs and printable ASCII only), else the generic text with the status.
std::string mint_rejection_text(int status, const std::optional<std::string>& error_code);

// Mints a secret at the service at `base_url` through the engine `http` within `limit` (the whole
// exchange; none for no limit).
asio::awaitable<Result<MintedSecret>> fetch_realtime_ephemeral_token(
    std::shared_ptr<http::Engine> http, std::string base_url, std::string token, std::optional<std::string> instructions, std::optional<std::string> purpose,
    std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace vrix::realtime
