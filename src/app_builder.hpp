#pragma once
// The application as the program and its tests build it: the plug-ins in their fixed order, the
// setup step and the command dispatcher, on the platform backends a factory makes (the composition
// root, src/app.cpp, for the program; fakes for the tests).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shell/application.hpp"

namespace vrix::gtk {
struct DesktopOptions;
}

namespace vrix {

// The application builder with every plug-in in order, `setup_app` and `invoke_dispatcher` attached,
// and the application's HTTP engine (`app.state().get<http::Engine>()`), which carries every
// request of the program. `platform` makes the backends (tests pass their fakes); `args` is the
// command line a later launch hands over to the running instance.
shell::AppBuilder application_builder(shell::PlatformFactory platform, std::vector<std::string> args = {});

// The end of the application's background work, in order: the runtime's tasks and workers within
// `bound`, then the HTTP engine (transfers still under way end as cancelled, later requests are
// refused, its thread is joined). The exit path runs it once the event loop has ended; any thread
// but the runtime's and the engine's. Blocks for up to `bound` and the engine's join.
void stop_background_work(shell::Application& app, std::chrono::milliseconds bound);

// A start that cannot go on: the message on standard error, then the process ends with the panic
// status at once.
[[noreturn]] void panic(const std::string& message);

// Builds the generated configuration on a named thread with an 8 MiB stack and waits for it.
shell::GeneratedConfig build_config_on_large_stack();

// What the pages of the real desktop may reach and are told, from the configuration: the origins
// they may connect to, the page settings (the realtime service's origin) and, in development, the
// realtime stand-in's certificate trusted for its host only.
void apply_page_environment(gtk::DesktopOptions& options, const Config& config);

}  // namespace vrix
