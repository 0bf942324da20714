#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "shell/plugin.hpp"
#include "shell/window.hpp"

namespace vrix::plugins {

// Ordinary windows can be turned into floating panels and found again by label.
class FloatingPanelPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "floating-panel"; }

  // Converts the window into a floating panel (a panel that can take keyboard focus and follows the
  // mouse over its whole content) and records it under its label, replacing an earlier entry. Main
  // thread (a window change).
  Result<void> convert(const std::shared_ptr<shell::Window>& window);
  // The registered panel of `label`, or "PanelNotFound". A panel whose window has since been closed
  // is still found (messages to it then do nothing), as its entry lives until the process ends.
  // Any thread.
  Result<std::weak_ptr<shell::Window>> panel(const std::string& label) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::weak_ptr<shell::Window>> panels_;
};


}  // namespace vrix::plugins
