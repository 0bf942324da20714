#pragma once
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Native file-open dialogs for the pages ("open"). Message and confirmation dialogs for the pages'
// alert and confirm are the web view's own native dialogs. Main thread, as every page command.
class DialogPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  bool serve_page_command(shell::Application& app, std::string_view command, shell::CommandCall& call) override;
};

}  // namespace vrix::plugins
