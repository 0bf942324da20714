#pragma once
// The application configuration fixed at build time.
#include <memory>
#include <string>
#include <vector>

#include "shell/window.hpp"

namespace vrix::shell {

// The embedded front end: page paths to their bytes.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual std::optional<std::string> get(std::string_view path) const = 0;
  virtual std::vector<std::string> paths() const = 0;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct GeneratedConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowOptions> windows;
  std::vector<std::string> deep_link_schemes;
  UpdaterSettings updater;
  std::shared_ptr<const AssetProvider> assets;  // null until a front end is embedded
};

}  // namespace vrix::shell
