#pragma once
// The usage report of one row on the wire: POST {origin}/api/ai/openai/realtime-session/usage with
// the session token, the client identification and a JSON body {model, reservationId, totalTokens}.
#include <chrono>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/async/asio.hpp"
#include "usage_outbox/due_report.hpp"
#include "usage_outbox/report_outcome.hpp"

namespace vrix::usage_outbox {

inline constexpr std::string_view kUsageReportPath = "/api/ai/openai/realtime-session/usage";
// The whole report, reading the reply included.
inline constexpr std::chrono::seconds kReportTimeLimit{10};

// The request for `row`, headers in this order: Authorization, X-App-Client, Content-Type.
http::Request usage_report_request(const DueReport& row, std::string_view token, std::string_view app_client);

// Sends the report with `client` and tells what came back. The body is read only for a status in
// 200–299; a transfer that fails (including the client's time limit) is no answer. Runs on the
// runtime and awaits the network; holds no lock.
asio::awaitable<ReportReply> send_usage_report(const http::Client& client, http::Request request);

}  // namespace vrix::usage_outbox
