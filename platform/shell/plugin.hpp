#pragma once
// A plug-in of the desktop shell: a named part initialised, in registration order, when the
// application is built. Plug-ins that the pages address by name also serve their page commands.
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/command.hpp"

namespace vrix::shell {

class Application;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called once while the application is built; an error fails the build.
  virtual Result<void> initialize(Application&) { return {}; }
  // Called on the main thread after the exit events have run.
  virtual void on_exit(Application&) {}
  // Serves one of the plug-in's page commands ("plugin:<name>|<command>", already allowed by the page
  // permissions) on the main thread; false when the plug-in has no such command.
  virtual bool serve_page_command(Application&, std::string_view /*command*/, CommandCall&) { return false; }
};

}  // namespace vrix::shell
