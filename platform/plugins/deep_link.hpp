#pragma once
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Links with the application's URL scheme arrive as events.
class DeepLinkPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
};

}  // namespace vrix::plugins
