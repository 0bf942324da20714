#include "app_builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "account/service_api.hpp"
#include "base/async/large_stack.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "build_settings.hpp"
#include "desktop/microphone_access.hpp"
#include "dispatcher.hpp"
#include "generated_context.hpp"
#include "gtk/desktop_module.hpp"
#include "plugins/capture_protection.hpp"
#include "plugins/deep_link.hpp"
#include "plugins/dialog.hpp"
#include "plugins/floating_panel.hpp"
#include "plugins/opener.hpp"
#include "plugins/process.hpp"
#include "plugins/settings_store.hpp"
#include "plugins/single_instance.hpp"
#include "plugins/updater.hpp"
#include "realtime/session_commands.hpp"
#include "run_events.hpp"
#include "setup.hpp"
#include "shell/content_security.hpp"
#include "shell/page_bridge.hpp"

namespace vrix {

shell::AppBuilder application_builder(shell::PlatformFactory platform, std::vector<std::string> args) {
  shell::AppBuilder b;
  b.state(std::make_shared<http::Engine>());
  b.platform(std::move(platform));
  b.plugin(std::make_unique<plugins::SingleInstancePlugin>(on_second_instance, std::move(args)));
  b.plugin(std::make_unique<plugins::FloatingPanelPlugin>());
  b.setup(setup_app);
  b.plugin(std::make_unique<plugins::SettingsStorePlugin>());
  b.plugin(std::make_unique<plugins::OpenerPlugin>());
  b.plugin(std::make_unique<plugins::DeepLinkPlugin>());
  b.plugin(std::make_unique<plugins::ProcessPlugin>());
  b.plugin(std::make_unique<plugins::DialogPlugin>());
  b.plugin(std::make_unique<plugins::UpdaterPlugin>());
  b.plugin(std::make_unique<plugins::CaptureProtectionPlugin>());
  b.invoke_handler(invoke_dispatcher);
  return b;
}

void stop_background_work(shell::Application& app, std::chrono::milliseconds bound) {
  app.runtime().shutdown(bound);
  // The exit path also follows a build that failed before anything was registered.
  if (auto engine = app.state().get_if_registered<http::Engine>()) engine->shutdown();
}

void panic(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(shell::kPanicExitCode);
}

shell::GeneratedConfig build_config_on_large_stack() {
  try {
    return async::run_on_large_stack(8'388'608, "vrix-config", generated_context);
  } catch (const async::ThreadStartError& e) {
    panic(std::string("unable to create thread with 8MiB stack: ") + e.what());
  } catch (...) {
    panic("the generated configuration failed while it was being created");
  }
}

void apply_page_environment(gtk::DesktopOptions& options, const Config& config) {
  options.connect_origins = {shell::url_origin(account::api_base_url(config)),
                             shell::url_origin(realtime::realtime_origin(config)), shell::url_origin(build::analytics_host)};
  // The pages learn the realtime service's origin from here (spoken practice connects to it
  // itself); in development they trust the local stand-in's certificate for its host only.
  options.page_script = shell::page_settings_script(json::Value{{"realtimeOrigin", realtime::realtime_origin(config)}});
  // Spoken practice captures the microphone in the page, once the user's request was granted.
  options.page_microphone_allowed = &desktop::page_microphone_granted;
  if (auto dev = realtime::dev_realtime_certificate(config))
    options.trusted_certificate = gtk::DesktopOptions::TrustedCertificate{dev->pem_file, dev->host};
}

}  // namespace vrix
