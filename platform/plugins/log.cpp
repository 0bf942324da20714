#include "plugins/log.hpp"

#include "base/app_dirs.hpp"
#include "base/log_file.hpp"
#include "shell/application.hpp"

namespace vrix::plugins {

Result<void> LogPlugin::initialize(shell::Application& app) {
  auto dir = app_log_dir(app.environment(), app.config().identifier);
  if (!dir) return fail(dir.error());
  auto sink = log::RotatingFileSink::open({.directory = *dir, .product = app.config().product_name});
  if (!sink) return fail(sink.error());
  log::set_sink(*sink);
  return {};
}

}  // namespace vrix::plugins
