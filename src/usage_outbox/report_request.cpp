/*
 * Builds the POST for one due row and reduces what comes back to a ReportReply, the form in which
 * classify_report sees the network. The two functions share no state; the caller passes the
 * request from the first to the second.
 */
#include "usage_outbox/report_request.hpp"

namespace vrix::usage_outbox {

http::Request usage_report_request(const DueReport& row, std::string_view token, std::string_view app_client) {
  http::Request request;
  request.method = "POST";
  request.url = row.origin + std::string(kUsageReportPath);
  request.headers = {
      {"Authorization", "Bearer " + std::string(token)},
      {"X-App-Client", std::string(app_client)},
      {"Content-Type", "application/json"},
  };
  json::Value body = json::Value::object();
  body["reservationId"] = row.reservation;
  body["model"] = row.model;
  body["totalTokens"] = row.total;
  request.body = json::write(body);
  return request;
}

asio::awaitable<ReportReply> send_usage_report(const http::Client& client, http::Request request) {
  auto stream = co_await client.open(std::move(request));
  if (!stream) co_return ReportReply::no_answer();
  ReportReply reply;
  reply.status = (*stream)->status();
  reply.retry_after = http::find_header((*stream)->headers(), "Retry-After");
  if ((*stream)->success()) {
    auto body = co_await (*stream)->read_all();
    // When the read fails, the status already stored stays and only the body is none, which keeps
    // this case distinct from no answer at all.
    if (body) reply.body = std::move(*body);
  }
  co_return reply;
}

}  // namespace vrix::usage_outbox
