// The usage outbox inside the running application: the setup step's worker, the command of the
// practice page, real usage-outbox.db files and the stand-in service on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "account/service_api.hpp"
#include "account/token_store.hpp"
#include "base/clock.hpp"
#include "keychain/keychain.hpp"
#include "opener/url_opener.hpp"
#include "server.hpp"
#include "service.hpp"
#include "test_app.hpp"
#include "usage_outbox/outbox_rows.hpp"
#include "usage_outbox/worker.hpp"
#include "usage_route.hpp"
#include "wait.hpp"

namespace vrix::test {
namespace {

using namespace std::chrono_literals;

struct Row {
  std::int64_t total, acknowledged, attempts, next_attempt, blocked;
};

// Waits until `done` holds; false when `limit` passed first.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 10s) {
  return wait_until(done, limit, 5ms);
}

class UsageOutboxApp : public ::testing::Test {
 protected:
  UsageOutboxApp() {
    standin::install_service_routes(server, model);
    token = model->issue_token();
    // The rows are reserved for the same user that the service's session names for the token, so
    // the worker finds them as that user's own.
    owner = json::parse(model->user_json())->value.at("id").get<std::string>();
    // Set before any application exists, as start() is called later by the tests.
    setenv("VRIX_API_URL_DEV", server.base_url().c_str(), 1);
    // Keeps a token set in the developer's own environment out of the tests.
    unsetenv("VRIX_DEV_AUTH_TOKEN");
  }
  ~UsageOutboxApp() override {
    // The application has to be gone before its folder is removed, because it works on the
    // database and log files inside.
    app.reset();
    unsetenv("VRIX_API_URL_DEV");
    std::error_code ec;
    // The form with an error code does not throw, which matters in a destructor.
    std::filesystem::remove_all(root, ec);
  }

  // Starts the application on `root`; the worker waits `poll` for a wake-up (a long one, so that only
  // recorded totals start a flush) and pauses an hour after a failed flush.
  void start(std::chrono::milliseconds poll = std::chrono::hours(1)) {
    auto timing = std::make_shared<usage_outbox::WorkerTiming>(usage_outbox::WorkerTiming{poll, std::chrono::hours(1)});
    // Root and clock are the fixture's, so a second start() finds the rows and log files of the
    // first and carries on at the same time.
    app = std::make_unique<TestApp>(TestAppOptions{
        .platform = [this](platform::Platform& p, shell::Application&) { p.clock = clock; },
        .services = [timing](shell::Application& a) { a.services().manage(timing); },
        .root = root});
    // The token cache is part of the application's state and is lost with it, so each start signs
    // in again.
    account::set_cached_auth_token(*app->app().state().get<account::AuthTokenCache>(), token);
  }

  // The reference is valid only while this application lives; after app.reset() and a new start it
  // has to be fetched again.
  usage_outbox::UsageOutbox& outbox() { return *usage_outbox::usage_outbox_state(app->app()); }

  void reserve(const std::string& reservation) {
    // Goes straight to the outbox instead of through a command. It must come before report_total,
    // which is refused for a reservation the outbox does not know.
    auto r = reserve_usage(outbox(), server.base_url(), owner, reservation);
    ASSERT_TRUE(r) << r.error();
  }

  shell::CommandAnswer report(const std::string& args) { return app->invoke("report_practice_voice_usage", args); }
  void report_total(const std::string& reservation, std::uint64_t total) {
    auto a = report(R"({"reservationId":")" + reservation + R"(","totalTokens":)" + std::to_string(total) + "}");
    // A failed ASSERT returns from this helper only; the test that called it goes on, with the
    // failure recorded.
    ASSERT_TRUE(a.ok) << answer_error(a);
    EXPECT_TRUE(answer_value(a).is_null());
  }

  std::optional<Row> row(const std::string& reservation) {
    // Declared before the statement, so the statement is finished with before the lock is
    // released.
    auto lock = outbox().lock();
    auto st = (*lock)->prepare(
        "SELECT total,acknowledged,attempts,next_attempt,blocked FROM listen_usage_outbox WHERE reservation=?1");
    (void)st->bind(1, std::string_view(reservation));
    auto more = st->step();
    // A failed query and a missing row both give nullopt. The tests read the result without
    // checking it, so they ask only for reservations they have made.
    if (!more || !*more) return std::nullopt;
    return Row{st->column_int(0), st->column_int(1), st->column_int(2), st->column_int(3), st->column_int(4)};
  }

  // The outbox's log lines in the application's log file, message only.
  std::vector<std::string> outbox_log() const {
    std::vector<std::string> lines;
    // Throws when the state folder does not exist, so the application must have been started on
    // this root. Lines from earlier runs on the same root are included.
    for (auto& f : std::filesystem::recursive_directory_iterator(root / "state")) {
      if (f.path().extension() != ".log") continue;
      std::ifstream in(f.path());
      for (std::string line; std::getline(in, line);) {
        auto at = line.find("[app_lib::usage_outbox]");
        // The message starts after the first "] " behind the tag. The bracket that closes the tag
        // is followed directly by the level's, so `[app_lib::usage_outbox][INFO] [usage-outbox]
        // report_acknowledged` gives `[usage-outbox] report_acknowledged`.
        if (at != std::string::npos) lines.push_back(line.substr(line.find("] ", at) + 2));
      }
    }
    return lines;
  }

  std::size_t reports() const { return server.requests_to(standin::kUsageReportPath).size(); }

  void set_token(std::optional<std::string> t) {
    account::set_cached_auth_token(*app->app().state().get<account::AuthTokenCache>(), std::move(t));
  }

  // `n` due rows r0 … r(n−1), oldest first, left by an earlier run of the program that was signed
  // out; then the program starts again signed in and its worker is woken once.
  void due_rows_then_wake(int n) {
    start();
    // Signed out, the worker has no user to report for, so the rows stay unsent and pile up.
    set_token(std::nullopt);
    for (int i = 0; i < n; ++i) {
      reserve("r" + std::to_string(i));
      report_total("r" + std::to_string(i), 10 + i);
      // Puts a second between the rows, which gives them different ages and so a definite
      // oldest-first order.
      clock->advance(1s);
    }
    app.reset();
    start();
    outbox().wake().raise();
  }

  std::vector<std::string> reported_reservations() const {
    std::vector<std::string> out;
    for (auto& r : server.requests_to(standin::kUsageReportPath))
      out.push_back(json::parse(r.body)->value.at("reservationId").get<std::string>());
    return out;
  }

  // Waits until the worker has handled `count` reports in all (the row is written after the reply).
  bool reports_handled(std::size_t count) {
    // Counts log lines and not requests, because the server sees a request before its row has
    // changed. Any outbox line counts, one about a deferred flush too.
    return eventually([&] { return outbox_log().size() >= count; });
  }

  // Waits until the worker is back at its wait after the flush under way: a report the flush should
  // not have sent has been sent by then.
  bool flush_ended() {
    // Tells something only after the flush has begun, since a worker that has not yet taken up its
    // wake-up is also at its wait. The tests therefore wait for a handled report first.
    return eventually([&] { return outbox().wake().has_waiters(); });
  }

  standin::Server server;
  std::shared_ptr<standin::AccountModel> model = std::make_shared<standin::AccountModel>();
  std::string token;
  std::string owner;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::filesystem::path root = make_temp_root();
  // Declared last and so destroyed before the server, the clock and the other members it uses.
  std::unique_ptr<TestApp> app;
};

TEST_F(UsageOutboxApp, ARecordedTotalIsReportedWithTheServiceHeadersAndAcknowledged) {
  start();
  reserve("res-1");
  report_total("res-1", 1234);
  ASSERT_TRUE(eventually([&] { return row("res-1")->acknowledged == 1234; }));

  auto seen = server.requests_to(standin::kUsageReportPath);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(seen[0].header("X-App-Client"), account::app_client_value());
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // Compared as exact text, so the order of the keys and the absence of spaces are part of what is
  // checked.
  EXPECT_EQ(seen[0].body, R"({"model":"gpt-realtime-2.1-mini","reservationId":"res-1","totalTokens":1234})");
  // The owner came from the session user, asked with the same token.
  auto session = server.requests_to("/api/auth/get-session");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(session.back().header("Authorization"), "Bearer " + token);

  // The row can change before the log line reaches the file, so the line is waited for before it
  // is compared.
  EXPECT_TRUE(eventually([&] { return !outbox_log().empty(); }));
  EXPECT_EQ(outbox_log(), std::vector<std::string>{"[usage-outbox] report_acknowledged"});
  auto r = row("res-1");
  EXPECT_EQ(r->attempts, 0);
  EXPECT_EQ(r->next_attempt, 0);
}

TEST_F(UsageOutboxApp, FailedReportsFollowTheOutcomeTableWithTheirLogLines) {
  struct Case {
    const char* name;
    standin::Reply reply;
    std::int64_t delay;
    std::int64_t blocked;
    const char* line;
  };
  // A reply of 200 whose body is no acknowledgement is logged without a status and tried again
  // after 30 s. Of the failing statuses 404 also blocks the row. A retry-after given in seconds
  // replaces the 30, so "120" delays by 120, while one given as a date leaves the 30 in place.
  const Case cases[] = {
      {"ok false", standin::usage_not_acknowledged(), 30, 0,
       "[usage-outbox] report_pending status=None blocked=false retry_seconds=30"},
      {"not json", standin::Reply::json(200, "<html>fine</html>"), 30, 0,
       "[usage-outbox] report_pending status=None blocked=false retry_seconds=30"},
      {"not an object", standin::Reply::json(200, "[true]"), 30, 0,
       "[usage-outbox] report_pending status=None blocked=false retry_seconds=30"},
      {"404", standin::usage_status(404), 30, 1,
       "[usage-outbox] report_pending status=Some(404) blocked=true retry_seconds=30"},
      {"503 retry-after 120", standin::usage_status(503, "120"), 120, 0,
       "[usage-outbox] report_pending status=Some(503) blocked=false retry_seconds=120"},
      {"503 retry-after date", standin::usage_status(503, "Wed, 21 Oct 2026 07:28:00 GMT"), 30, 0,
       "[usage-outbox] report_pending status=Some(503) blocked=false retry_seconds=30"},
  };
  start();
  std::vector<std::string> expected_log;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reservation for each round. The clock stands still, so the failed rows before it are
    // not due again and the queued reply goes to the new row.
    std::string reservation = "res-" + std::to_string(++n);
    reserve(reservation);
    // Queued before the total is recorded, because recording it wakes the worker.
    standin::queue_usage_reply(server, c.reply);
    report_total(reservation, 50);
    ASSERT_TRUE(eventually([&] { return row(reservation)->attempts == 1; }));
    auto r = row(reservation);
    EXPECT_EQ(r->next_attempt, clock->unix_seconds() + c.delay);
    EXPECT_EQ(r->blocked, c.blocked);
    EXPECT_EQ(r->acknowledged, 0);
    EXPECT_EQ(r->total, 50);
    expected_log.push_back(c.line);
    // Waiting for the line here keeps the log in the order of the cases.
    ASSERT_TRUE(eventually([&] { return outbox_log().size() == expected_log.size(); }));
  }
  EXPECT_EQ(outbox_log(), expected_log);
  EXPECT_EQ(reports(), std::size(cases));
}

TEST_F(UsageOutboxApp, ElevenDueRowsAreReportedTenInOneFlushAndTheLastInTheNext) {
  due_rows_then_wake(11);
  ASSERT_TRUE(reports_handled(10));
  std::vector<std::string> first_ten;
  for (int i = 0; i < 10; ++i) first_ten.push_back("r" + std::to_string(i));
  EXPECT_EQ(reported_reservations(), first_ten);
  // One flush takes ten rows at most, so the youngest is left for the next wake-up.
  EXPECT_EQ(row("r10")->acknowledged, 0);

  outbox().wake().raise();
  ASSERT_TRUE(reports_handled(11));
  EXPECT_EQ(reported_reservations().back(), "r10");
  // Row i was recorded with a total of 10 + i, which makes 20 for r10.
  EXPECT_EQ(row("r10")->acknowledged, 20);
}

TEST_F(UsageOutboxApp, AnUnauthorisedReportEndsTheFlushAndAConflictGoesOn) {
  struct Case {
    unsigned status;
    std::size_t reports;
  };
  // After a 401 the flush stops at r0, one report in all. After a 409 it goes on to r1 and r2,
  // which makes three.
  for (const Case c : {Case{401, 1}, Case{409, 3}}) {
    SCOPED_TRACE(c.status);
    // The new root leaves the first round's rows and log lines behind; both would otherwise be
    // counted in the second.
    std::filesystem::remove_all(root);
    root = make_temp_root();
    server.clear_requests();
    // Only one reply is queued, so it meets the oldest row, r0, and later reports get the
    // service's usual acknowledgement.
    standin::queue_usage_reply(server, standin::usage_status(c.status));
    due_rows_then_wake(3);
    ASSERT_TRUE(reports_handled(c.reports));
    ASSERT_TRUE(flush_ended());
    EXPECT_EQ(reports(), c.reports);
    EXPECT_EQ(row("r0")->attempts, 1);
    // Both statuses count as a failed attempt but leave the row open for another, unlike a 404.
    EXPECT_EQ(row("r0")->blocked, 0);
    app.reset();
  }
}

TEST_F(UsageOutboxApp, ASignOutDuringAFlushStopsItBeforeTheNextReport) {
  server.on("POST", std::string(standin::kUsageReportPath), [this](const standin::RecordedRequest&) {
    // Runs while the first report is being answered, so the token is gone before the worker turns
    // to the next row.
    set_token(std::nullopt);
    return standin::usage_acknowledged();
  });
  due_rows_then_wake(3);
  ASSERT_TRUE(reports_handled(1));
  ASSERT_TRUE(flush_ended());
  EXPECT_EQ(reports(), 1u);
  // The report already on its way is still completed: its acknowledgement is stored although the
  // user has signed out meanwhile.
  EXPECT_EQ(row("r0")->acknowledged, 10);
  EXPECT_EQ(row("r1")->acknowledged, 0);
  EXPECT_EQ(row("r2")->acknowledged, 0);
}

TEST_F(UsageOutboxApp, RowsSurviveARestartAndAreReportedAfterIt) {
  start();
  reserve("res-1");
  // Without a retry time a 503 puts the row off by 30 seconds, which the 31 seconds added below
  // have passed.
  standin::queue_usage_reply(server, standin::usage_status(503));
  report_total("res-1", 900);
  ASSERT_TRUE(eventually([&] { return row("res-1")->attempts == 1; }));
  app.reset();

  // The next run first looks at the outbox after its poll period, once the back-off has passed.
  clock->advance(31s);
  // This run records no total and wakes nobody, so a short poll is what makes the worker look;
  // with the usual hour the wait below would run out.
  start(50ms);
  ASSERT_TRUE(eventually([&] { return row("res-1")->acknowledged == 900; }));
  // One report failed with 503 in the first run and one succeeded in the second.
  EXPECT_EQ(reports(), 2u);
  EXPECT_EQ(row("res-1")->attempts, 0);
}

TEST_F(UsageOutboxApp, AFlushWithoutASessionUserIsDeferredAndLogged) {
  start();
  reserve("res-1");
  // The service does not know this token and refuses the session request with 401, so the worker
  // never learns whose rows to send.
  account::set_cached_auth_token(*app->app().state().get<account::AuthTokenCache>(), "not-a-valid-token");
  report_total("res-1", 10);
  ASSERT_TRUE(eventually([&] { return !outbox_log().empty(); }));
  EXPECT_EQ(outbox_log(),
            std::vector<std::string>{"[usage-outbox] flush_deferred: Token validation failed: 401 Unauthorized"});
  EXPECT_EQ(reports(), 0u);
  // A deferred flush is not an attempt: the row gets no delay and stays due.
  EXPECT_EQ(row("res-1")->attempts, 0);
}

TEST_F(UsageOutboxApp, TheCommandRefusesBadTotalsAndUnknownReservations) {
  start();
  reserve("res-1");
  struct Case {
    const char* args;
    const char* error_start;
  };
  // The fraction, the text, the negative number and the missing values are refused while the
  // arguments are decoded. 9223372036854775808 is 2^63, which still decodes as an unsigned number
  // but is one more than a signed 64-bit column can hold, so the outbox refuses it.
  const Case cases[] = {
      {R"({"reservationId":"res-1","totalTokens":12.5})", "invalid args `totalTokens`"},
      {R"({"reservationId":"res-1","totalTokens":"12"})", "invalid args `totalTokens`"},
      {R"({"reservationId":"res-1","totalTokens":-1})", "invalid args `totalTokens`"},
      {R"({"reservationId":"res-1"})", "invalid args `totalTokens`"},
      {R"({"totalTokens":5})", "invalid args `reservationId`"},
      {R"({"reservationId":7,"totalTokens":5})", "invalid args `reservationId`"},
      {R"({"reservationId":"res-1","totalTokens":9223372036854775808})", "Usage total overflow"},
      {R"({"reservationId":"res-unknown","totalTokens":5})", "Usage reservation not registered locally"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto a = report(c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_TRUE(answer_error(a).starts_with(c.error_start)) << answer_error(a);
  }
  // None of the refused calls, not even the overflowing one, has changed the registered row.
  EXPECT_EQ(row("res-1")->total, 0);
  EXPECT_EQ(reports(), 0u);

  // The largest total a row holds is taken, and reported.
  report_total("res-1", 9'223'372'036'854'775'807ull);
  EXPECT_EQ(row("res-1")->total, 9'223'372'036'854'775'807ll);
  ASSERT_TRUE(reports_handled(1));
  // All 19 digits must arrive unchanged; a detour through a double would round 2^63 - 1 up to
  // 2^63.
  EXPECT_EQ(server.requests_to(standin::kUsageReportPath).at(0).body,
            R"({"model":"gpt-realtime-2.1-mini","reservationId":"res-1","totalTokens":9223372036854775807})");
}

}  // namespace
}  // namespace vrix::test
