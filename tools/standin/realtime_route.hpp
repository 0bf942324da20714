#pragma once
// The service's realtime-secret route on the stand-in:
//
//   POST /api/ai/openai/realtime-session   Bearer session token → {"client_secret": {"value",
//                                           "expires_at"}, "reservationId"}, else 401
//
// Each secret it mints opens one connection to the realtime stand-in. Tests script other replies on
// the same route with `Server::queue` or `Server::reply`.
#include <memory>
#include <string_view>

#include "realtime_server.hpp"
#include "server.hpp"
#include "service.hpp"

namespace vrix::standin {

inline constexpr std::string_view kRealtimeSessionPath = "/api/ai/openai/realtime-session";

// The reply the route gives for a fresh secret and reservation.
Reply realtime_session_reply(const std::string& secret, const std::string& reservation);

void install_realtime_session_route(Server& server, std::shared_ptr<AccountModel> model,
                                    std::shared_ptr<RealtimeSecrets> secrets);

}  // namespace vrix::standin
