#pragma once
// The application handle of the desktop shell: configuration, shared state by type, the platform
// backends, tuning overrides by type, events, windows, the main thread, the asynchronous runtime,
// and the exit request.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/result.hpp"
#include "shell/command.hpp"
#include "shell/config.hpp"
#include "shell/event_bus.hpp"
#include "shell/file_dialog.hpp"
#include "base/async/main_thread.hpp"
#include "shell/platform.hpp"
#include "shell/plugin.hpp"
#include "base/async/runtime.hpp"
#include "shell/state_registry.hpp"
#include "shell/tuning.hpp"
#include "shell/window.hpp"

namespace vrix::shell {

enum class RunEventKind { ready, exit_requested, exit, reopen };

struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
};

class Application;
using RunEventHandler = std::function<void(Application&, const RunEvent&)>;
using SetupHook = std::function<Result<void>(Application&)>;
// Builds the platform backends once the application exists (some need its main thread).
using PlatformFactory = std::function<platform::Platform(Application&)>;

// Whether the program is listed among the running applications (the task bar): regular is, an
// accessory is not.
enum class ActivationPolicy { regular, accessory };

// The backend that owns the event loop, the windows and the delivery of events to pages.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual async::MainThread& main_thread() = 0;
  virtual WindowBackend& windows() = 0;

  // Application-wide requests, main thread. Each can fail with the backend's text, and then
  // nothing changed.
  virtual Result<void> set_activation_policy(ActivationPolicy policy) = 0;
  virtual ActivationPolicy activation_policy() const = 0;
  // The icon of every window, present and later: a PNG file's bytes, or nothing for the program's
  // own icon.
  virtual Result<void> set_application_icon(std::optional<std::span<const std::uint8_t>> png) = 0;
  virtual std::shared_ptr<EventSink> event_sink() = 0;
  // The desktop's own file-open dialog, for the composition root to put into the platform; a
  // desktop without one has the unavailable dialog.
  virtual std::shared_ptr<FileDialog> file_dialog() { return std::make_shared<UnavailableFileDialog>(); }
  // The whole program out of sight and back: hiding hides every visible window and remembers which;
  // showing brings exactly those back (the ones that still exist) and forgets them. Hiding while
  // hidden adds the windows shown since; showing while nothing is remembered changes nothing.
  virtual Result<void> hide_application() = 0;
  virtual Result<void> show_application() = 0;
  // Runs the event loop on the calling thread, which becomes the main thread; `on_ready` runs on it
  // first. Returns the exit code given to `quit`.
  virtual int run(std::function<void()> on_ready) = 0;
  // Ends the event loop; called on the main thread.
  virtual void quit(int code) = 0;
};

struct RuntimeOptions {
  unsigned workers = 4;
  unsigned blocking_threads = 8;
};

class Application : public std::enable_shared_from_this<Application> {
 public:
  Application(GeneratedConfig config, std::shared_ptr<Desktop> desktop, RuntimeOptions runtime);
  ~Application();

  const GeneratedConfig& config() const { return config_; }
  // What the environment configured at start (development switches, the desktop session); fixed
  // before the platform is made.
  const Config& environment() const { return environment_; }
  StateRegistry& state() { return state_; }
  // Every backend is present: the build refuses a platform with one missing.
  const platform::Platform& platform() const { return platform_; }
  // Tuning values by type (periods, limits): the defaults, or what a test set before the plug-ins
  // started.
  Tuning& tuning() { return tuning_; }
  EventBus& events() { return events_; }
  async::MainThread& main_thread() { return desktop_->main_thread(); }
  WindowBackend& windows() { return desktop_->windows(); }
  async::Runtime& runtime() { return runtime_; }
  Desktop& desktop() { return *desktop_; }

  std::shared_ptr<Window> window(const std::string& label) const { return desktop_->windows().find(label); }

  // Asks the event loop to end with `code`: the exit events run on the main thread, then the loop
  // ends. Never held back. When the loop has already ended, the process ends at once.
  void request_exit(int code);
  // Ends like `request_exit(0)` and starts the program again afterwards.
  void request_restart();
  bool restart_requested() const { return restart_.load(); }

  // Serves one call from a page (main thread): the shell's own plug-in commands here, application
  // commands through the command handler, and "Command {name} not found" for the rest.
  void handle_page_call(CommandCall call);

  template <class P>
  P* plugin() const {
    for (auto& p : plugins_)
      if (auto* q = dynamic_cast<P*>(p.get())) return q;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  // Initialises `p` and adds it after the others (plug-ins that the setup step registers itself).
  Result<void> register_plugin(std::unique_ptr<Plugin> p);

 private:
  friend class AppBuilder;
  void run_exit(int code);

  GeneratedConfig config_;
  Config environment_;
  std::shared_ptr<Desktop> desktop_;
  async::Runtime runtime_;
  platform::Platform platform_;
  StateRegistry state_;
  Tuning tuning_;
  EventBus events_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler command_handler_;
  RunEventHandler run_event_handler_;
  std::atomic<bool> exiting_{false};
  std::atomic<bool> restart_{false};
};

// Builds the application: plug-ins in registration order, the setup hook, the command handler.
class AppBuilder {
 public:
  AppBuilder& plugin(std::unique_ptr<Plugin> p);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& invoke_handler(CommandHandler handler);
  // The configuration read from the environment, handed to the application before anything else
  // is made; an empty one (nothing set) unless given.
  AppBuilder& environment(Config config);
  // Makes the platform backends, first thing in the build.
  AppBuilder& platform(PlatformFactory make);
  // Runs after the platform is made and before the plug-ins are initialised, to set tuning values.
  AppBuilder& tuning(std::function<void(Application&)> fill);
  // Registers `object` as a shared state of the application first thing in the build, before the
  // platform is made: a state every part uses and the application alone owns (the HTTP engine).
  template <class T>
  AppBuilder& state(std::shared_ptr<T> object) {
    states_.push_back([object = std::move(object)](StateRegistry& registry) { return registry.manage(object); });
    return *this;
  }

  // Builds the application and initialises the plug-ins in order. Fails, naming it, when the
  // platform lacks a backend ("the platform has no <name> backend").
  Result<std::shared_ptr<Application>> build(GeneratedConfig config, std::shared_ptr<Desktop> desktop,
                                             RuntimeOptions runtime = {});

  // Runs the event loop: creates the configured windows, calls the setup hook, then delivers the run
  // events to `handler`. Returns the exit code. A failing setup hook writes
  // "<product> could not start: <text>" to standard error and ends with 101.
  int run(const std::shared_ptr<Application>& app, RunEventHandler handler);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
  PlatformFactory platform_;
  Config environment_;
  std::function<void(Application&)> tuning_;
  std::vector<std::function<Result<void>(StateRegistry&)>> states_;
};

inline constexpr int kPanicExitCode = 101;

}  // namespace vrix::shell
