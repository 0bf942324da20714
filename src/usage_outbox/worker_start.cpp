// The worker with the program's real services: the token cache, the session-user request, the
// service base URL and one HTTP client for the worker's whole life.
#include "account/service_api.hpp"
#include "account/session_user.hpp"
#include "account/token_store.hpp"
#include "base/log.hpp"
#include "shell/application.hpp"
#include "usage_outbox/report_request.hpp"
#include "usage_outbox/worker.hpp"
#include "base/http.hpp"

namespace vrix::usage_outbox {

namespace {

FlushServices program_services(shell::Application& app) {
  FlushServices s;
  // Registered before the databases are opened, so present for the worker's whole life.
  std::shared_ptr<account::AuthTokenCache> cache = app.state().get<account::AuthTokenCache>();
  s.token = [cache]() -> std::optional<std::string> { return account::cached_auth_token(*cache); };
  std::string base_url = account::api_base_url(app.environment());
  std::shared_ptr<http::Engine> engine = app.state().get<http::Engine>();
  s.session_user = [engine, base_url](std::string token) { return account::fetch_session_user(engine, base_url, std::move(token)); };
  s.base_url = [base_url] { return base_url; };
  auto client = std::make_shared<const http::Client>(engine, http::Limits{.total = kReportTimeLimit});
  s.report = [client](DueReport row, std::string token) -> asio::awaitable<ReportReply> {
    co_return co_await send_usage_report(*client, usage_report_request(row, token, account::app_client_value()));
  };
  return s;
}

}  // namespace

void start_usage_outbox_worker(shell::Application& app) {
  std::weak_ptr<UsageOutbox> outbox = usage_outbox_state(app);
  if (auto o = outbox.lock()) o->use_clock(app.platform().clock);
  const WorkerTiming timing = app.tuning().get<WorkerTiming>();

  // On a strand: the loop is one task, its steps in order.
  asio::co_spawn(asio::make_strand(app.runtime().executor()),
                 usage_outbox_worker([outbox] { return outbox.lock(); }, program_services(app), timing),
                 [](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const std::exception& ex) {
                     log::error(kLogTarget, "[usage-outbox] worker failed: {}", ex.what());
                   } catch (...) {
                     log::error(kLogTarget, "[usage-outbox] worker failed");
                   }
                 });
}

}  // namespace vrix::usage_outbox
