#pragma once
// Runs the real application in-process with the headless desktop: the same plug-ins, setup step and
// dispatcher as the program, platform services chosen by the test, a main thread of its own, events
// recorded. Tests call commands by name with JSON arguments, as the pages do.
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_builder.hpp"
#include "headless/headless_desktop.hpp"
#include "shell/application.hpp"

namespace vrix::test {

struct TestAppOptions {
  // Changes the platform backends, which start as the fakes of `test_platform`.
  std::function<void(platform::Platform&, shell::Application&)> platform;
  // Sets tuning values by type (periods, limits) before the plug-ins start.
  std::function<void(shell::Application&)> tuning;
  // Replaces the setup step when set.
  shell::SetupHook setup;
  // Runs before the event loop starts, with the builder (to add or replace parts).
  std::function<void(shell::AppBuilder&)> customise;
  // Changes the generated configuration (build-time settings such as the updater's) before the build.
  std::function<void(shell::GeneratedConfig&)> config;
  // Changes the configuration the program would read from its environment (a development switch,
  // the desktop session), which starts with only the folders of `root` set.
  std::function<void(Config&)> environment;
  // The folder under which the app keeps its data ("data"), logs ("state") and runtime socket
  // ("run"), as its configured XDG_DATA_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR. A fresh temporary folder
  // when empty; give the same folder to two apps to start the second on the first one's files.
  std::filesystem::path root;
};

// The platform that TestApp starts from: a fake of every backend that reaches nothing outside the
// test (a recording URL opener, a memory keychain and shortcuts, consenting permissions, no
// microphone, no display, no notch, an unknown user, an install location that does not exist), the
// desktop's own private cursor, the real clock and the PDF engine the build puts among its resources.
platform::Platform test_platform(shell::Application& app);

// A fresh empty temporary folder, removed when the test program ends.
std::filesystem::path make_temp_root();

class TestApp {
 public:
  explicit TestApp(TestAppOptions options = {});
  ~TestApp();

  // Calls a command as a page of `window` would, and waits for its answer.
  shell::CommandAnswer invoke(const std::string& command, const std::string& args_json = "{}",
                              const std::string& window = "main",
                              std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Starts a call and returns the future of its answer.
  std::future<shell::CommandAnswer> invoke_async(const std::string& command, const std::string& args_json = "{}",
                                                 const std::string& window = "main");

  // Hands an asynchronous command straight to the dispatcher from this thread, past the main loop,
  // so that the only posts the loop sees (and may be told to refuse or drop) are the command's own.
  shell::CommandAnswer dispatch_here(const std::string& command, const std::string& args_json = "{}",
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

  shell::Application& app() { return *app_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const;  // the application data directory under root()
  std::shared_ptr<shell::Application> handle() { return app_; }
  headless::Desktop& desktop() { return *desktop_; }
  shell::RecordingEventSink& events() { return *events_; }
  std::shared_ptr<headless::Window> window(const std::string& label);

  std::vector<shell::RunEvent> run_events() const;
  // Waits for the event loop to end and returns its exit code (nothing when it is still running).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Runs `f` on the main thread and waits for it.
  void on_main(std::function<void()> f);

 private:
  std::filesystem::path root_;
  std::shared_ptr<shell::RecordingEventSink> events_;
  std::shared_ptr<headless::Desktop> desktop_;
  std::shared_ptr<shell::Application> app_;
  std::thread main_;
  std::promise<int> exit_code_;
  std::shared_future<int> exit_future_;
  mutable std::mutex run_events_mutex_;
  std::vector<shell::RunEvent> run_events_;
  bool exited_ = false;
};

// Answer helpers.
json::Value answer_value(const shell::CommandAnswer& a);
std::string answer_error(const shell::CommandAnswer& a);

}  // namespace vrix::test
