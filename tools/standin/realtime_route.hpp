#pragma once
// The service's realtime-secret route on the stand-in:
//
//   POST /api/ai/openai/realtime-session   Bearer session token → {"client_secret": {"value",
//                                           "expires_at"}, "reservationId"}, else 401; the body's
//                                           "purpose" absent (listen) or "practice", else 400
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

// For measurements from another process: GET /standin/realtime/frames answers the client frames of
// the newest realtime connection as [{"kind", "bytes", "atNs"}], `atNs` the steady-clock instant
// (CLOCK_MONOTONIC nanoseconds) at which the frame was read completely.
// GET /standin/realtime/sent answers the text frames the stand-in wrote on that connection as
// [{"type", "bytes", "atNs"}], `atNs` the instant the frame was handed to the socket.
inline constexpr std::string_view kRealtimeFramesPath = "/standin/realtime/frames";
inline constexpr std::string_view kRealtimeSentPath = "/standin/realtime/sent";
// GET /standin/realtime/events answers the client's JSON events on that connection, in order, as
// they were sent, leaving out the audio appends (a person checks with it what a session was told).
inline constexpr std::string_view kRealtimeEventsPath = "/standin/realtime/events";
void install_realtime_frames_route(Server& server, const RealtimeServer& realtime);

}  // namespace vrix::standin
