#include "plugins/process.hpp"

#include "shell/application.hpp"

namespace vrix::plugins {

Result<void> ProcessPlugin::initialize(shell::Application& app) {
  app_ = &app;
  return {};
}

void ProcessPlugin::restart() { app_->request_restart(); }

bool ProcessPlugin::serve_page_command(shell::Application&, std::string_view command, shell::CommandCall& call) {
  if (command != "restart") return false;
  // The page hears its answer before the exit events run.
  call.answer.send(shell::CommandAnswer::success(json::Text::null()));
  restart();
  return true;
}

}  // namespace vrix::plugins
