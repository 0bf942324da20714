#pragma once
// Every window the program opens, in one table: its label (what pages and the headless protocol
// see, so the spelling is fixed), what it is for, and the options it is built with. Openers take
// their options from here and change only what depends on the moment (a note's title and size).
//
// The table's order is the order the program walks windows in: the onboarding windows in the order
// a reopen brings them forward, the docked then the overlay windows in the order sign-out hides them.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window.hpp"

namespace vrix::desktop {

enum class WindowRole {
  bar,            // "main": the bar the program stands for in the task bar
  onboarding,     // sign-in, permissions and update: opaque; closing one by hand ends the program
  docked,         // dockable under the bar
  overlay,        // the large panels, at most one on screen
  popover,        // small windows beside the bar
  notice,         // a window of its own that comes and goes (what's new)
  notch,          // the bar under a camera notch
  detached_note,  // one per note; the label is the prefix followed by the note's id
};

// The options a window is built with, as constants: the table's rows are constant data.
struct WindowDefaults {
  std::string_view url = "index.html";
  std::string_view route;  // the hash route set at document start; none when empty
  std::string_view title;
  double width = 800;
  double height = 600;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<shell::LogicalSize> min_size;
};

struct WindowEntry {
  const char* label;
  WindowRole role;
  // Nothing for a window the program refers to but does not build itself.
  std::optional<WindowDefaults> defaults;
};

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kAuthWindow = "auth";
inline constexpr const char* kPermissionsWindow = "permissions";
inline constexpr const char* kUpdateWindow = "update";
inline constexpr const char* kListenWindow = "listen";
inline constexpr const char* kContextWindow = "context";
inline constexpr const char* kInputWindow = "input";
inline constexpr const char* kPanelWindow = "panel";
inline constexpr const char* kNotesWindow = "notes";
inline constexpr const char* kHelpWindow = "help";
inline constexpr const char* kPracticeWindow = "practice";
inline constexpr const char* kHubBrightnessWindow = "hubbrightness";
inline constexpr const char* kWhatsNewWindow = "whatsnew";
inline constexpr const char* kNotchWindow = "notch";
inline constexpr const char* kDetachedNotePrefix = "detached-note-";

inline constexpr double kNotchWindowWidth = 400;
inline constexpr double kNotchWindowHeight = 80;

namespace detail {
// The floating windows over other applications: see-through, frameless, above the rest, out of the
// task bar, built hidden for their finishing step to show.
constexpr WindowDefaults overlay(std::string_view url, std::string_view route, double width, double height) {
  return {.url = url, .route = route, .width = width, .height = height, .resizable = false, .visible = false,
          .transparent = true, .decorations = false, .always_on_top = true, .skip_taskbar = true};
}
// The onboarding windows keep a size their pages can lay out in.
inline constexpr shell::LogicalSize kOnboardingMinSize{480, 560};
}  // namespace detail

inline constexpr std::array<WindowEntry, 15> kWindowTable{{
    {kMainWindow, WindowRole::bar,
     WindowDefaults{.width = 1200, .height = 800, .resizable = false, .visible = false, .transparent = true,
                    .decorations = false, .always_on_top = true}},
    {kAuthWindow, WindowRole::onboarding,
     WindowDefaults{.route = "auth", .title = "Sign in", .width = 440, .height = 480, .center = true, .resizable = false,
                    .always_on_top = true}},
    {kPermissionsWindow, WindowRole::onboarding,
     WindowDefaults{.route = "permissions", .title = "Permissions", .width = 640, .height = 720, .center = true,
                    .min_size = detail::kOnboardingMinSize}},
    // Built hidden: its page checks for an update and shows the window only when there is one.
    {kUpdateWindow, WindowRole::onboarding,
     WindowDefaults{.route = "update", .title = "Update Available", .width = 560, .height = 680, .center = true,
                    .visible = false, .min_size = detail::kOnboardingMinSize}},
    {kListenWindow, WindowRole::docked, detail::overlay("/#/listen", "listen", 1080, 520)},
    {kContextWindow, WindowRole::docked, std::nullopt},
    {kInputWindow, WindowRole::docked, detail::overlay("/#/input", "input", 760, 400)},
    {kPanelWindow, WindowRole::overlay, detail::overlay("/#/panel", "panel", 900, 600)},
    {kNotesWindow, WindowRole::overlay, detail::overlay("/#/notes", "notes", 960, 640)},
    {kHelpWindow, WindowRole::overlay, detail::overlay("/#/help", "help", 460, 640)},
    {kPracticeWindow, WindowRole::overlay, detail::overlay("/#/practice", "practice", 1040, 760)},
    {kHubBrightnessWindow, WindowRole::popover, detail::overlay("/#/hubbrightness", "hubbrightness", 240, 40)},
    {kWhatsNewWindow, WindowRole::notice,
     WindowDefaults{.url = "/#/whatsnew", .route = "whatsnew", .title = "Vrix", .width = 440, .height = 380,
                    .center = true, .resizable = false, .always_on_top = true}},
    {kNotchWindow, WindowRole::notch,
     WindowDefaults{.route = "notch", .width = kNotchWindowWidth, .height = kNotchWindowHeight, .resizable = false,
                    .visible = false, .focus = false, .transparent = true, .decorations = false, .always_on_top = true}},
    {kDetachedNotePrefix, WindowRole::detached_note,
     WindowDefaults{.title = "Note", .width = 600, .height = 700, .transparent = true, .decorations = false,
                    .always_on_top = true}},
}};

// The row of `label` (a detached note's label finds the prefix's row); nothing for a label the
// program does not open.
const WindowEntry* find_window_entry(std::string_view label);
// The role of `label`, as above.
std::optional<WindowRole> window_role(std::string_view label);
// The labels of the rows of `role`, in the table's order.
std::vector<const char*> window_labels(WindowRole role);

// The options of the row of `label`, ready to build with. Every window is kept out of screen
// capture where the desktop can do it. Throws std::logic_error for a label without defaults (a
// wiring mistake).
shell::WindowOptions window_options(std::string_view label);
// The same for a row, with `label` as the window's label (a detached note's full label).
shell::WindowOptions window_options(const WindowEntry& entry, std::string label);

}  // namespace vrix::desktop
