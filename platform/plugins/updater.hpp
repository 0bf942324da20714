#pragma once
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Checking, downloading and installing updates.
class UpdaterPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
};

}  // namespace vrix::plugins
