#pragma once
// Scripted outcomes of the stand-in's usage-report route (installed with the service routes, where
// a report with a valid session token is acknowledged with {"ok": true}). Queued replies answer the
// next reports in order, before the route's own handler.
#include <optional>
#include <string>
#include <string_view>

#include "server.hpp"

namespace vrix::standin {

inline constexpr std::string_view kUsageReportPath = "/api/ai/openai/realtime-session/usage";

// Scripted outcomes of one report.
Reply usage_acknowledged();                // 200 {"ok":true}
Reply usage_not_acknowledged();            // 200 {"ok":false}
Reply usage_status(unsigned status, std::optional<std::string> retry_after = std::nullopt);

// Answers the next report with `reply`.
void queue_usage_reply(Server& server, Reply reply);

}  // namespace vrix::standin
