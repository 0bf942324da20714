#pragma once
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Registered under its name only: keeping windows out of screen capture is done where each window is built.
class CaptureProtectionPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "capture-protection"; }
};

}  // namespace vrix::plugins
