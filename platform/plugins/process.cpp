#include "plugins/process.hpp"

#include "shell/application.hpp"

namespace vrix::plugins {

Result<void> ProcessPlugin::initialize(shell::Application& app) {
  app_ = &app;
  return {};
}

void ProcessPlugin::restart() { app_->request_restart(); }

}  // namespace vrix::plugins
