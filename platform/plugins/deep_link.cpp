/*
 * Filters arguments down to links with a configured scheme and posts them as one JSON array to the
 * main thread. Initialisation comes first, as it supplies both the schemes and the application.
 */
#include "plugins/deep_link.hpp"

#include <cctype>

#include "shell/application.hpp"

namespace vrix::plugins {

Result<void> DeepLinkPlugin::initialize(shell::Application& app) {
  app_ = &app;
  schemes_ = app.config().deep_link_schemes;
  return {};
}

void DeepLinkPlugin::listen(Listener listener) {
  std::lock_guard l(mutex_);
  listeners_.push_back(std::move(listener));
}

std::size_t DeepLinkPlugin::deliver(const std::vector<std::string>& arguments) {
  json::Value links = json::Value::array();
  for (const auto& a : arguments) {
    // The text before the first colon is lowercased for comparison only: "App:x" matches a
    // configured "app" and is delivered as "App:x".
    auto colon = a.find(':');
    if (colon == std::string::npos) continue;
    std::string scheme = a.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& s : schemes_)
      if (scheme == s) {
        links.push_back(a);
        break;
      }
  }
  if (links.empty() || !app_) return 0;
  std::vector<Listener> listeners;
  {
    // Copied so that listeners run without the lock and may call `listen` themselves.
    std::lock_guard l(mutex_);
    listeners = listeners_;
  }
  json::Text payload(links);
  app_->main_thread().post([listeners = std::move(listeners), payload] {
    for (const auto& f : listeners) f(payload);
  });
  return links.size();
}

}  // namespace vrix::plugins
