#pragma once
// The application with its account layer pointed at a stand-in service on loopback: a memory
// keychain, a recording URL opener, a manual clock for the deep-link guard, short time limits, and
// the log lines captured.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/service_api.hpp"
#include "account/sign_in.hpp"
#include "account/token_store.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "captured_log.hpp"
#include "keychain/keychain.hpp"
#include "opener/url_opener.hpp"
#include "plugins/deep_link.hpp"
#include "server.hpp"
#include "service.hpp"
#include "test_app.hpp"
#include "wait.hpp"

namespace vrix::test {

struct AccountOptions {
  std::chrono::milliseconds keychain_load_limit{5000};
  account::AccountLimits limits{};
  std::string base_url_suffix;  // appended to the stand-in's base URL (trailing slashes)
  std::shared_ptr<platform::UrlOpener> opener;  // instead of the recording one
};

class AccountHarness {
 public:
  explicit AccountHarness(AccountOptions options = {}) {
    standin::install_service_routes(server, model);
    setenv("VRIX_API_URL_DEV", (server.base_url() + options.base_url_suffix).c_str(), 1);
    unsetenv("VRIX_DEV_AUTH_TOKEN");
    auto limits = std::make_shared<account::AccountLimits>(options.limits);
    limits->keychain_load = options.keychain_load_limit;
    app = std::make_unique<TestApp>(TestAppOptions{
        .platform =
            [this, other = options.opener](platform::Platform& p, shell::Application&) {
              p.opener = other ? other : std::shared_ptr<platform::UrlOpener>(opener);
              p.keychain = keychain;
              // The deep-link guard's clock.
              p.clock = clock;
            },
        .services = [limits](shell::Application& a) { a.state().manage(limits); }});
    cache = app->app().state().get<account::AuthTokenCache>();
    guard = app->app().state().get<account::DeepLinkCodeGuard>();
    // After start-up, which installs the log file's sink.
    log::set_sink(captured);
  }
  ~AccountHarness() {
    app.reset();
    log::set_sink(nullptr);
    unsetenv("VRIX_API_URL_DEV");
  }

  // Hands links to the program as a second launch would.
  void deliver(std::vector<std::string> links) {
    app->app().plugin<plugins::DeepLinkPlugin>()->deliver(links);
    app->on_main([] {});  // the links are handled on the main thread, queued before this
  }

  // Waits until `n` events named `name` were sent.
  bool wait_for_events(const std::string& name, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return test::wait_until([&] { return app->events().named(name).size() >= n; }, limit, std::chrono::milliseconds(5));
  }

  std::optional<std::string> stored_token() const { return keychain->secret(account::session_token_key()); }

  standin::Server server;
  std::shared_ptr<standin::AccountModel> model = std::make_shared<standin::AccountModel>();
  std::shared_ptr<platform::MemoryKeychain> keychain = std::make_shared<platform::MemoryKeychain>();
  std::shared_ptr<platform::RecordingUrlOpener> opener = std::make_shared<platform::RecordingUrlOpener>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<CapturedLog> captured = std::make_shared<CapturedLog>();
  std::shared_ptr<account::AuthTokenCache> cache;
  std::shared_ptr<account::DeepLinkCodeGuard> guard;
  std::unique_ptr<TestApp> app;
};

}  // namespace vrix::test
