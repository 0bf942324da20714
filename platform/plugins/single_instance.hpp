#pragma once
#include "shell/plugin.hpp"

namespace vrix::plugins {

// A later launch finds the running instance through a local socket and hands over its arguments.
class SingleInstancePlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "single-instance"; }
};

}  // namespace vrix::plugins
