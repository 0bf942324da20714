/*
 * Opens a rotating log file and makes it the logger's sink; if the directory or file fails, the
 * sink is left unchanged.
 */
#include "plugins/log.hpp"

#include "base/app_dirs.hpp"
#include "base/log_file.hpp"
#include "shell/application.hpp"

namespace vrix::plugins {

Result<void> LogPlugin::initialize(shell::Application& app) {
  auto dir = VRIX_TRY(app_log_dir(app.config().identifier));
  auto sink = VRIX_TRY(log::RotatingFileSink::open({.directory = dir, .product = app.config().product_name}));
  log::set_sink(sink);
  return {};
}

}  // namespace vrix::plugins
