#pragma once
// The log plug-in: installs the log file ("<product>.log" in the application's log directory, with
// its rotation) beside the console output of the logger.
#include "shell/plugin.hpp"

namespace vrix::plugins {

class LogPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "log"; }
  Result<void> initialize(shell::Application& app) override;
};

}  // namespace vrix::plugins
