#pragma once
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Native file-open, message and confirmation dialogs for the pages.
class DialogPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
};

}  // namespace vrix::plugins
