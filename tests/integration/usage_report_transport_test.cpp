// One usage report on the wire, against the stand-in service on loopback.
#include <gtest/gtest.h>

#include "server.hpp"
#include "usage_outbox/report_request.hpp"
#include "usage_route.hpp"

namespace vrix::usage_outbox {
namespace {

using namespace std::chrono_literals;

// Sends one usage report through the real HTTP client to a loopback server and checks both
// directions: the request as the server recorded it and the reply as the caller gets it. The
// fixture runs an io_context on a thread of its own; send() spawns the coroutine there and blocks
// the test thread on a future. A reply has to be queued before send(), which returns only when the
// exchange has ended.
class UsageReportTransport : public ::testing::Test {
 protected:
  // The guard exists before the thread starts; without it run() would return at once, as no
  // coroutine is queued yet.
  UsageReportTransport() : guard_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~UsageReportTransport() override {
    guard_.reset();
    io_.stop();
    // A std::thread destroyed while still joinable ends the process, so the join has to happen
    // here.
    thread_.join();
  }

  DueReport row() const { return DueReport{origin_, "user-1", "res-1", "gpt-realtime-2.1-mini", 1234, 0}; }

  ReportReply send(http::Limits limits = {.total = kReportTimeLimit}) {
    http::Client client(engine_, limits);
    return asio::co_spawn(io_, send_usage_report(client, usage_report_request(row(), "tok-1", "VrixApp/1.3.4 gtk")),
                          asio::use_future)
        .get();
  }

  standin::Server server_;
  // Read from server_, so it must be declared after it. row() copies it at each send, which lets a
  // test point later reports elsewhere.
  std::string origin_ = server_.base_url();
  std::shared_ptr<http::Engine> engine_ = std::make_shared<http::Engine>();
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

TEST_F(UsageReportTransport, PostsTheRowWithTheTokenClientAndJsonBody) {
  standin::queue_usage_reply(server_, standin::usage_acknowledged());
  auto reply = send();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true})");

  auto seen = server_.requests_to(standin::kUsageReportPath);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/ai/openai/realtime-session/usage");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[0].header("X-App-Client"), "VrixApp/1.3.4 gtk");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  auto names = seen[0].header_names();
  auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("authorization"), at("x-app-client"));
  EXPECT_LT(at("x-app-client"), at("content-type"));
  EXPECT_EQ(seen[0].body, R"({"model":"gpt-realtime-2.1-mini","reservationId":"res-1","totalTokens":1234})");
}

TEST_F(UsageReportTransport, TellsTheStatusAndRetryAfterOfARefusal) {
  standin::queue_usage_reply(server_, standin::usage_status(503, "120"));
  auto reply = send();
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.retry_after, "120");
  EXPECT_FALSE(reply.body) << "the body of a refusal is not read";
  // The header text "120" becomes a delay of 120 seconds.
  EXPECT_EQ(classify_report(reply, 0).delay_seconds, 120);
}

TEST_F(UsageReportTransport, NoServiceOrTheTimeLimitIsNoAnswer) {
  standin::Reply stalled;
  stalled.stall = true;
  standin::queue_usage_reply(server_, stalled);
  EXPECT_FALSE(send({.total = 200ms}).status);

  // Nothing listens on port 1 of loopback: the connection is refused.
  origin_ = "http://127.0.0.1:1";
  EXPECT_FALSE(send().status);
}

}  // namespace
}  // namespace vrix::usage_outbox
