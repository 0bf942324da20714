/*
 * Builds JSON replies for usage reports and queues them on the report route.
 */
#include "usage_route.hpp"

namespace vrix::standin {

Reply usage_acknowledged() { return Reply::json(200, R"({"ok":true})"); }

// The status is still 200, so only the body's `ok` tells this from an acknowledged report.
Reply usage_not_acknowledged() { return Reply::json(200, R"({"ok":false})"); }

Reply usage_status(unsigned status, std::optional<std::string> retry_after) {
  Reply reply = Reply::json(status, R"({"error":"usage report not taken"})");
  if (retry_after) reply.with_header("Retry-After", *retry_after);
  return reply;
}

void queue_usage_reply(Server& server, Reply reply) { server.queue("POST", std::string(kUsageReportPath), std::move(reply)); }

}  // namespace vrix::standin
