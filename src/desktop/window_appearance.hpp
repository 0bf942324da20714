#pragma once
// The look and the floating behaviour of the overlay windows: see-through background, floating
// panel on every workspace above full-screen applications, and the light background of the plain
// windows. Everything here runs on the main thread and keeps no state of its own.
//
// The values are window styles (`shell::WindowStyle`); the backend applies what its desktop can do
// and keeps them for reading back.
#include <memory>
#include <string>

#include "shell/application.hpp"

namespace vrix::desktop {

// The overlay panel: on every workspace, stationary, next to full-screen applications.
inline constexpr shell::WorkspaceBehavior kPanelWorkspaces{.all_workspaces = true, .stationary = true, .beside_full_screen = true};
// A window docked under the bar: on every workspace, outside window cycling, next to full-screen
// applications.
inline constexpr shell::WorkspaceBehavior kDockedChildWorkspaces{.all_workspaces = true, .outside_cycling = true,
                                                                 .beside_full_screen = true};
// sRGB 245/255 grey.
inline constexpr double kLightGrey = 245.0 / 255.0;
inline constexpr shell::Rgba kLightBackground{kLightGrey, kLightGrey, kLightGrey, 1};
inline constexpr shell::Rgba kClearBackground{0, 0, 0, 0};

// Not opaque, clear background. A closed window is left alone silently.
void make_window_transparent(shell::Window& window);

// Turns the window into the floating overlay panel: converted by the floating-panel plug-in (and so
// registered under its label), then panel style, collection behaviour and level. Without the
// plug-in or a live window the conversion is skipped and logged.
void make_overlay_panel(shell::Application& app, const std::shared_ptr<shell::Window>& window);

// Sets the panel collection behaviour again on the registered panel of `label`; a label without a
// panel only logs "Failed to reapply Space behavior to panel '{label}': PanelNotFound".
void reapply_panel_space_behavior(shell::Application& app, const std::string& label);

// Opaque windows ("auth", "permissions", "update"): light grey background, opacity untouched.
void set_window_light_background(shell::Window& window);

// The window-event handler of the overlay windows: on focus gained or lost it makes the window
// transparent again and re-applies the panel's collection behaviour; other events are ignored.
// It holds the window and the application weakly, so it never keeps either alive.
std::function<void(const shell::WindowEvent&)> on_panel_window_event(const std::shared_ptr<shell::Window>& window,
                                                                      shell::Application& app, std::string label);

// Registers `on_panel_window_event` on the window, for the window's own label.
void watch_panel_focus(shell::Application& app, const std::shared_ptr<shell::Window>& window);

}  // namespace vrix::desktop
