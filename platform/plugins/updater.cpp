#include "plugins/updater.hpp"

#include "shell/application.hpp"

namespace vrix::plugins {

Result<void> UpdaterPlugin::initialize(shell::Application& app) {
  app_ = &app;
  return {};
}

Result<updater::Updater> UpdaterPlugin::updater() const {
  auto location = app_->services().get<updater::InstallLocation>();
  if (!location) return fail("the updater does not know where the program is installed");
  return updater::Updater::create(app_->config().updater, app_->config().version, *location, app_->runtime());
}

std::optional<UpdaterPlugin::InstallTicket> UpdaterPlugin::begin_install() {
  if (installing_.exchange(true)) return std::nullopt;
  return InstallTicket(installing_);
}

}  // namespace vrix::plugins
