/*
 * Builds updaters on demand from the application captured at initialisation, which must come
 * first, and admits one install at a time.
 */
#include "plugins/updater.hpp"

#include "shell/application.hpp"
#include "base/http.hpp"

namespace vrix::plugins {

Result<void> UpdaterPlugin::initialize(shell::Application& app) {
  app_ = &app;
  return {};
}

Result<updater::Updater> UpdaterPlugin::updater() const {
  return updater::Updater::create(app_->config().updater, app_->config().version, *app_->platform().install_location,
                                  app_->runtime(), app_->state().get<http::Engine>());
}

std::optional<UpdaterPlugin::InstallTicket> UpdaterPlugin::begin_install() {
  // Exchange tests and sets in one step, so only one of two simultaneous callers gets a ticket.
  if (installing_.exchange(true)) return std::nullopt;
  return InstallTicket(installing_);
}

}  // namespace vrix::plugins
