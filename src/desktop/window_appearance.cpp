/*
 * Sets how windows look and how overlay panels behave: background, panel frame, workspaces and
 * stacking level. make_overlay_panel converts a window through the floating-panel plug-in and then
 * styles it, and watch_panel_focus installs a handler that applies the transparency and workspace
 * settings again on focus changes. Failures to convert or find a panel are logged, while refused
 * style changes are ignored, so callers get no error from here.
 */
#include "desktop/window_appearance.hpp"

#include "base/log.hpp"
#include "plugins/floating_panel.hpp"

namespace vrix::desktop {

namespace {
constexpr const char* kTarget = "app_lib";
}  // namespace

void make_window_transparent(shell::Window& window) {
  // A window that is gone refuses the property; there is nothing to make transparent then.
  (void)window.update_style({.opaque = false, .background = kClearBackground});
}

void set_window_light_background(shell::Window& window) {
  (void)window.update_style({.background = kLightBackground});
}

void make_overlay_panel(shell::Application& app, const std::shared_ptr<shell::Window>& window) {
  if (!window) {
    log::error(kTarget, "Failed to convert a window to a panel: the window does not exist");
    return;
  }
  auto* plugin = app.plugin<plugins::FloatingPanelPlugin>();
  if (!plugin) {
    log::error(kTarget, "Failed to convert window '{}' to a panel: the floating-panel plug-in is not registered",
               window->label());
    return;
  }
  // Conversion comes first: if it fails, the function returns before the panel style is applied
  // and the window keeps the style it had.
  if (auto r = plugin->convert(window); !r) {
    log::error(kTarget, "Failed to convert window '{}' to a panel: {}", window->label(), r.error());
    return;
  }
  (void)window->update_style(
      {.frame = shell::FrameStyle::panel, .workspaces = kPanelWorkspaces, .level = shell::WindowLevel::screen_saver});
  // The level has a common form on every desktop: stay above the other windows.
  (void)window->set_always_on_top(true);
}

void reapply_panel_space_behavior(shell::Application& app, const std::string& label) {
  auto* plugin = app.plugin<plugins::FloatingPanelPlugin>();
  // A missing plug-in is turned into the same kind of error as an unknown label, so one log line
  // covers both.
  Result<std::weak_ptr<shell::Window>> panel = plugin ? plugin->panel(label) : fail("PanelNotFound");
  if (!panel) {
    log::error(kTarget, "Failed to reapply Space behavior to panel '{}': {}", label, panel.error());
    return;
  }
  // The registry lock is released by now; the window call happens outside it.
  if (auto w = panel->lock()) (void)w->update_style({.workspaces = kPanelWorkspaces});
}

std::function<void(const shell::WindowEvent&)> on_panel_window_event(const std::shared_ptr<shell::Window>& window,
                                                                      shell::Application& app, std::string label) {
  // The window keeps this handler, so a shared pointer to it here would form a cycle and keep it
  // alive. The label is owned by the handler and needs no window to be read.
  std::weak_ptr<shell::Window> weak_window = window;
  std::weak_ptr<shell::Application> weak_app = app.weak_from_this();
  return [weak_window, weak_app, label = std::move(label)](const shell::WindowEvent& e) {
    // Both gaining and losing the focus count; other events, such as moves, leave the panel alone.
    if (e.kind != shell::WindowEventKind::focused && e.kind != shell::WindowEventKind::unfocused) return;
    auto w = weak_window.lock();
    auto a = weak_app.lock();
    // The two are tested separately, so either step still runs when the other's object is gone.
    if (w) make_window_transparent(*w);
    if (a) reapply_panel_space_behavior(*a, label);
  };
}

void watch_panel_focus(shell::Application& app, const std::shared_ptr<shell::Window>& window) {
  if (!window) return;
  window->on_event(on_panel_window_event(window, app, window->label()));
}

}  // namespace vrix::desktop
