#pragma once
// A plug-in of the desktop shell: a named part initialised, in registration order, when the
// application is built. Plug-ins that the pages address by name also serve their page commands.
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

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
};

}  // namespace vrix::shell
