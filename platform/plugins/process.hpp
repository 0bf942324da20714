#pragma once
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Process control for the pages: "restart" ends the application through the normal exit path and
// starts it again.
class ProcessPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "process"; }
  Result<void> initialize(shell::Application& app) override;
  // Main thread: asks the event loop to end; the new instance starts after the exit events.
  void restart();
  bool serve_page_command(shell::Application& app, std::string_view command, shell::CommandCall& call) override;

 private:
  shell::Application* app_ = nullptr;
};

}  // namespace vrix::plugins
