#include "shell/application.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/log.hpp"
#include "shell/page_permissions.hpp"

namespace vrix::shell {

Application::Application(GeneratedConfig config, std::shared_ptr<Desktop> desktop, RuntimeOptions runtime)
    : config_(std::move(config)), desktop_(std::move(desktop)), runtime_(runtime.workers, runtime.blocking_threads) {
  events_.add_sink(desktop_->event_sink());
}

Application::~Application() { runtime_.shutdown(std::chrono::milliseconds(2000)); }

void Application::request_exit(int code) {
  auto self = shared_from_this();
  if (!desktop_->main_thread().post([self, code] { self->run_exit(code); })) {
    // An exit already under way finishes on the main thread.
    if (exiting_) return;
    // The event loop is gone: nothing can deliver the exit events any more.
    std::fflush(nullptr);
    std::_Exit(code);
  }
}

void Application::request_restart() {
  restart_ = true;
  request_exit(0);
}

void Application::run_exit(int code) {
  if (exiting_.exchange(true)) return;
  if (run_event_handler_) {
    run_event_handler_(*this, RunEvent{RunEventKind::exit_requested, code});
    run_event_handler_(*this, RunEvent{RunEventKind::exit, code});
  }
  for (auto& p : plugins_) p->on_exit(*this);
  desktop_->quit(code);
}

void Application::handle_page_call(CommandCall call) {
  if (is_plugin_command(call.name)) {
    serve_plugin_command(*this, call);
    return;
  }
  if (command_handler_ && command_handler_(call)) return;
  call.answer.send(CommandAnswer::failure(fmt::format("Command {} not found", call.name)));
}

Result<void> Application::register_plugin(std::unique_ptr<Plugin> p) {
  // The plug-in's own text says what failed (a folder that cannot be made, say); it is what the
  // user reads when the start stops there.
  VRIX_TRY(p->initialize(*this));
  plugins_.push_back(std::move(p));
  return {};
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::platform(PlatformFactory make) {
  platform_ = std::move(make);
  return *this;
}

AppBuilder& AppBuilder::environment(Config config) {
  environment_ = std::move(config);
  return *this;
}

AppBuilder& AppBuilder::tuning(std::function<void(Application&)> fill) {
  tuning_ = std::move(fill);
  return *this;
}

Result<std::shared_ptr<Application>> AppBuilder::build(GeneratedConfig config, std::shared_ptr<Desktop> desktop,
                                                       RuntimeOptions runtime) {
  auto app = std::make_shared<Application>(std::move(config), std::move(desktop), runtime);
  app->environment_ = environment_;
  app->command_handler_ = std::move(handler_);
  // Handed over: from here the application alone holds them.
  for (auto& register_state : std::exchange(states_, {})) VRIX_TRY(register_state(app->state_));
  // A bare shell (no plug-in that needs a backend) may come without a platform; one that is made
  // must be whole.
  if (platform_) {
    app->platform_ = platform_(*app);
    if (auto missing = platform::missing_backend(app->platform_))
      return fail(fmt::format("the platform has no {} backend", *missing));
  }
  if (tuning_) tuning_(*app);
  app->plugins_ = std::move(plugins_);
  for (auto& p : app->plugins_) {
    // As above: the plug-in's own text.
    VRIX_TRY(p->initialize(*app));
  }
  return app;
}

int AppBuilder::run(const std::shared_ptr<Application>& app, RunEventHandler handler) {
  app->run_event_handler_ = std::move(handler);
  auto setup = std::move(setup_);
  return app->desktop().run([app, setup] {
    for (const auto& w : app->config().windows) {
      if (auto r = app->windows().create(w); !r)
        log::error("app_lib", "[shell] window {} could not be created: {}", w.label, r.error());
    }
    if (setup) {
      auto r = setup(*app);
      if (!r) {
        std::string message = fmt::format("{} could not start: {}", app->config().product_name, r.error());
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        app->exiting_ = true;
        app->desktop().quit(kPanicExitCode);
        return;
      }
    }
    if (app->run_event_handler_) app->run_event_handler_(*app, RunEvent{RunEventKind::ready});
  });
}

}  // namespace vrix::shell
