/*
 * Runs the application against servers on loopback so that a test can drive a listen session from
 * start to stop. The harness first points the environment at its servers, then builds the
 * application with its own microphone and limits, and last puts the log capture in place. Tests
 * start and stop sessions through commands and read the outcome from events, log lines, received
 * frames and the usage outbox. The environment and the log sink belong to the whole process, so
 * two harnesses must not live at the same time.
 */
#pragma once
// The application with a listen session's whole road on loopback: the HTTP stand-in (session user,
// secret mint, usage reports) and the realtime stand-in (WebSocket over TLS with a certificate of
// its own), a scripted microphone the test feeds by hand, scaled transport and start limits, and
// the log lines captured.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/service_api.hpp"
#include "audio/fake_audio_input.hpp"
#include "base/log.hpp"
#include "captured_log.hpp"
#include "realtime/realtime_state.hpp"
#include "realtime/session_commands.hpp"
#include "realtime/transport.hpp"
#include "realtime_route.hpp"
#include "realtime_server.hpp"
#include "server.hpp"
#include "service.hpp"
#include "test_app.hpp"
#include "usage_outbox/usage_outbox.hpp"
#include "wait.hpp"

namespace vrix::test {

// An audio input whose device the test can swap between starts.
class SwitchableAudioInput final : public platform::audio::AudioInput {
 public:
  explicit SwitchableAudioInput(std::shared_ptr<platform::audio::FakeAudioInput> input) : input_(std::move(input)) {}
  // Later calls go to the new input; a call already under way keeps working on the one it fetched.
  void use(std::shared_ptr<platform::audio::FakeAudioInput> input) {
    std::lock_guard l(mutex_);
    input_ = std::move(input);
  }
  // Hands out a shared pointer copied under the lock, so the input stays alive for the caller even
  // if use() replaces it meanwhile.
  std::shared_ptr<platform::audio::FakeAudioInput> current() const {
    std::lock_guard l(mutex_);
    return input_;
  }
  // This and the two methods below fetch the input anew on each call, and the lock is already
  // released when the input's own method runs.
  Result<platform::audio::InputDevice> default_input_device() override { return current()->default_input_device(); }
  Result<platform::audio::InputConfig> default_input_config(const platform::audio::InputDevice& d) override {
    return current()->default_input_config(d);
  }
  Result<std::unique_ptr<platform::audio::InputStream>> build_input_stream(const platform::audio::InputDevice& d,
                                                                          std::uint32_t rate, std::uint16_t channels,
                                                                          platform::audio::DataCallback on_data,
                                                                          platform::audio::ErrorCallback on_error) override {
    return current()->build_input_stream(d, rate, channels, std::move(on_data), std::move(on_error));
  }

 private:
  // Mutable so that the const current() can lock it.
  mutable std::mutex mutex_;
  std::shared_ptr<platform::audio::FakeAudioInput> input_;
};

// One buffer is 2400 frames of one channel at 24,000 Hz, which is 100 ms of sound. With manual
// pacing the test decides when buffers come.
inline platform::audio::FakeAudioScript manual_microphone() {
  platform::audio::FakeAudioScript s;
  s.sample_rate = 24'000;
  s.channels = 1;
  s.buffer_frames = 2400;
  s.pacing = platform::audio::FakeAudioScript::Pacing::manual;
  return s;
}

// Time limits handed to the application. A test that waits for one to run out passes shorter
// values.
struct SessionOptions {
  realtime::TransportTimings timings{std::chrono::milliseconds(10'000), std::chrono::milliseconds(20'000),
                                     std::chrono::milliseconds(2'000)};
  realtime::StartLimits limits{std::chrono::milliseconds(5'000), std::chrono::milliseconds(5'000)};
};

class SessionHarness {
 public:
  // Members are initialised in the order of their declaration, so root and secrets exist before
  // realtime_server, which uses both. Keep that order below.
  explicit SessionHarness(SessionOptions options = {})
      : root(make_temp_root()), realtime_server(root / "realtime-ca.pem", secrets) {
    standin::install_service_routes(http, model);
    standin::install_realtime_session_route(http, model, secrets);
    // Makes the token that start() sends known to the account service.
    model->add_token(kToken);
    // These are set before the application is built, so it cannot start up with other addresses.
    setenv("VRIX_API_URL_DEV", http.base_url().c_str(), 1);
    setenv("VRIX_DEV_REALTIME_URL", realtime_server.origin().c_str(), 1);
    setenv("VRIX_DEV_CA_FILE", realtime_server.ca_file().c_str(), 1);
    // A value left in the developer's own environment must not reach the application.
    unsetenv("VRIX_DEV_AUTH_TOKEN");
    auto timings = std::make_shared<realtime::TransportTimings>(options.timings);
    auto limits = std::make_shared<realtime::StartLimits>(options.limits);
    // The microphone is put in through the platform hook, and the limits are registered as managed
    // state through the services hook.
    app = std::make_unique<TestApp>(TestAppOptions{
        .platform = [this](platform::Platform& p, shell::Application&) { p.audio_input = audio; },
        .services =
            [timings, limits](shell::Application& a) {
              a.state().manage(timings);
              a.state().manage(limits);
            },
        .root = root});
    // Installed after the application is built, so lines logged during its construction are not
    // captured.
    log::set_sink(captured);
  }
  ~SessionHarness() {
    // The application goes first, while its servers, variables and log sink are still there for
    // whatever it does on the way out.
    app.reset();
    log::set_sink(nullptr);
    // The variables are removed, not put back to values they had before the harness.
    unsetenv("VRIX_API_URL_DEV");
    unsetenv("VRIX_DEV_REALTIME_URL");
    unsetenv("VRIX_DEV_CA_FILE");
  }

  static constexpr const char* kToken = "session-token-1";

  // `extra` is pasted as raw JSON behind the token and has to begin with a comma: `,"a":1` gives
  // {"token":"session-token-1","a":1}.
  shell::CommandAnswer start(const std::string& extra = "") {
    return app->invoke("start_realtime_session", std::string(R"({"token":")") + kToken + "\"" + extra + "}");
  }
  shell::CommandAnswer stop() { return app->invoke("stop_realtime_session"); }

  std::shared_ptr<realtime::RealtimeState> state() { return app->app().state().get<realtime::RealtimeState>(); }
  std::shared_ptr<usage_outbox::UsageOutbox> outbox() { return app->app().state().get<usage_outbox::UsageOutbox>(); }
  std::shared_ptr<platform::audio::FakeAudioInput> microphone() { return audio->current(); }

  // The names of the events sent so far, in order, among `names`.
  std::vector<std::string> event_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& e : app->events().events())
      if (std::find(names.begin(), names.end(), e.name) != names.end()) out.push_back(e.name);
    return out;
  }
  // Counts the events recorded so far, not those since the call, so waiting for a second one needs
  // n = 2.
  bool wait_for_events(const std::string& name, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return test::wait_until([&] { return app->events().named(name).size() >= n; }, limit);
  }
  // Waits until a log line contains `part`.
  bool wait_for_log(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return test::wait_until([&] { return !captured->containing(part).empty(); }, limit);
  }
  // Waits until the newest connection holds `n` client frames.
  bool wait_for_frames(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // Only the last connection counts, so after a reconnect the number starts again; without a
    // connection the wait goes on.
    return realtime_server.wait_until([n](const auto& c) { return !c.empty() && c.back().frames.size() >= n; }, limit);
  }

  // The row of a reservation in the usage outbox: its owner and total, when there is one.
  std::optional<std::pair<std::string, std::int64_t>> usage_row(const std::string& reservation) {
    // Holds the outbox's lock for the whole query. A failed lock, a failed statement and a missing
    // row all give nullopt, so a test cannot tell them apart.
    auto lock = outbox()->lock();
    if (!lock) return std::nullopt;
    auto stmt = (*lock)->prepare("SELECT owner, total FROM listen_usage_outbox WHERE reservation = ?1");
    if (!stmt) return std::nullopt;
    (void)stmt->bind(1, std::string_view(reservation));
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    // An owner without a value becomes empty text.
    return std::make_pair(stmt->column_text(0).value_or(""), stmt->column_int(1));
  }

  std::filesystem::path root;
  standin::Server http;
  std::shared_ptr<standin::AccountModel> model = std::make_shared<standin::AccountModel>();
  std::shared_ptr<standin::RealtimeSecrets> secrets = std::make_shared<standin::RealtimeSecrets>();
  standin::RealtimeServer realtime_server;
  std::shared_ptr<SwitchableAudioInput> audio =
      std::make_shared<SwitchableAudioInput>(std::make_shared<platform::audio::FakeAudioInput>(manual_microphone()));
  std::shared_ptr<CapturedLog> captured = std::make_shared<CapturedLog>();
  // Declared last, so it would be destroyed before the members it uses even without the reset in
  // the destructor.
  std::unique_ptr<TestApp> app;
};

}  // namespace vrix::test
