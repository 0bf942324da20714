#pragma once
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Ordinary windows can be turned into floating panels and found again by label.
class FloatingPanelPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "floating-panel"; }
};

}  // namespace vrix::plugins
