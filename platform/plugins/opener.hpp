#pragma once
#include <memory>

#include "opener/url_opener.hpp"
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Opening URLs in the system's default handler. The opener itself is the platform service
// `platform::UrlOpener` registered before the plug-ins are initialised.
class OpenerPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  Result<void> initialize(shell::Application& app) override;
  // `on_end` hears how the opener ended (see `platform::UrlOpener`). Any thread; blocks only for the
  // opener's fork and exec.
  Result<void> open(const std::string& url, platform::UrlOpener::OnEnd on_end = {});

 private:
  std::shared_ptr<platform::UrlOpener> opener_;
};

}  // namespace vrix::plugins
