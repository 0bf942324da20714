#include "plugins/floating_panel.hpp"

namespace vrix::plugins {

Result<void> FloatingPanelPlugin::convert(const std::shared_ptr<shell::Window>& window) {
  if (!window) return fail("no window to convert");
  // The panel class can become key; the tracking area reports enter, exit, moves and cursor updates
  // at all times and follows the content's size.
  VRIX_TRY(window->update_style({.floating_panel = shell::FloatingPanel{true, true}}));
  std::lock_guard l(mutex_);
  panels_[window->label()] = window;
  return {};
}

Result<std::weak_ptr<shell::Window>> FloatingPanelPlugin::panel(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = panels_.find(label);
  if (it == panels_.end()) return fail("PanelNotFound");
  return it->second;
}

}  // namespace vrix::plugins
