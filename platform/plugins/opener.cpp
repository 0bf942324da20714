#include "plugins/opener.hpp"

#include "shell/application.hpp"

namespace vrix::plugins {

Result<void> OpenerPlugin::initialize(shell::Application& app) {
  opener_ = app.platform().opener;
  return {};
}

Result<void> OpenerPlugin::open(const std::string& url) { return opener_->open(url); }

}  // namespace vrix::plugins
