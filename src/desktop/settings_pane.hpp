#pragma once
// The system settings a permission screen sends the user to: on macOS the privacy panes, on Linux
// the desktop's sound settings for the microphone (GNOME's, KDE's or pavucontrol, the first found on
// PATH). Screen capture and key grabs need no permission under X11, so Linux has no pane for them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

// A program of the desktop and the arguments that open the right page of it.
struct SettingsProgram {
  std::string path;
  std::vector<std::string> args;
};

// The first sound-settings program found in the directories of `path_variable` (PATH's form). Any
// thread; looks at the file system.
std::optional<SettingsProgram> find_sound_settings(std::string_view path_variable);

// Opens the settings of `kind` ("microphone", "screen" or "accessibility"). Fails with
// "Unknown permission kind: {kind}", the opener's or the spawner's text, or, on Linux, a text that
// says why nothing can be opened. Any thread (the command runs it on the main thread); blocks only
// for the opener's or the settings program's fork and exec.
Result<void> open_settings_pane(shell::Application& app, std::string_view kind);

}  // namespace vrix::desktop
