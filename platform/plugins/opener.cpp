/*
 * Takes the platform's URL opener at initialisation, which must precede any `open`, and forwards
 * requests to it.
 */
#include "plugins/opener.hpp"

#include "shell/application.hpp"

namespace vrix::plugins {

Result<void> OpenerPlugin::initialize(shell::Application& app) {
  opener_ = app.platform().opener;
  return {};
}

Result<void> OpenerPlugin::open(const std::string& url, platform::UrlOpener::OnEnd on_end) {
  return opener_->open(url, std::move(on_end));
}

}  // namespace vrix::plugins
