#pragma once
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Key-value store files with automatic saving.
class SettingsStorePlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "store"; }
};

}  // namespace vrix::plugins
