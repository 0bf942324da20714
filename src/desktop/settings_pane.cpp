/*
 * Maps a permission kind to something the user can open: a privacy pane URL on macOS, elsewhere a
 * settings program searched for in the PATH directories and started as a child process. The kind
 * is checked first, so the later steps deal with three known words only. The search yields the
 * executable's full path together with its arguments, and both go to the spawner unchanged.
 */
#include "desktop/settings_pane.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "opener/url_opener.hpp"
#include "process/process_spawner.hpp"

namespace vrix::desktop {

namespace {

bool known_kind(std::string_view kind) { return kind == "microphone" || kind == "screen" || kind == "accessibility"; }

#ifdef __APPLE__
std::string privacy_pane_url(std::string_view kind) {
  if (kind == "microphone") return "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
  if (kind == "screen") return "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  // Serves "accessibility" without testing for it, which holds only because open_settings_pane
  // rejects unknown kinds first; a new kind needs its own line above.
  return "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
}
#endif

struct Candidate {
  const char* name;
  std::array<const char*, 1> args;
};
// In this order: the settings of the two large desktops, then the sound server's own mixer (its
// fourth tab lists the inputs).
constexpr std::array<Candidate, 4> kSoundSettings{{
    {"gnome-control-center", {"sound"}},
    {"systemsettings", {"kcm_pulseaudio"}},
    {"systemsettings5", {"kcm_pulseaudio"}},
    {"pavucontrol", {"--tab=4"}},
}};

}  // namespace

std::optional<SettingsProgram> find_sound_settings(std::string_view path_variable) {
  for (const auto& c : kSoundSettings) {
    // The search restarts at the front of PATH for each program, so the table's order beats
    // PATH's: with "/a:/b", gnome-control-center in /b wins over pavucontrol in /a.
    std::string_view rest = path_variable;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // Without a colon the length is npos and the view takes all that is left. "/a::/b" gives
      // "/a", an empty entry that is skipped, then "/b".
      const std::string_view dir = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (dir.empty()) continue;
      const auto candidate = std::filesystem::path(dir) / c.name;
      std::error_code ec;
      // The error_code overload makes a missing or unreadable directory count as not found instead
      // of throwing.
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return SettingsProgram{candidate.string(), {c.args.begin(), c.args.end()}};
    }
  }
  return std::nullopt;
}

Result<void> open_settings_pane(shell::Application& app, std::string_view kind) {
  if (!known_kind(kind)) return fail(fmt::format("Unknown permission kind: {}", kind));
#ifdef __APPLE__
  return app.platform().opener->open(privacy_pane_url(kind));
#else
  if (kind != "microphone")
    return fail(fmt::format("This desktop has no setting for the {} permission: every program has it here", kind));
  auto program = find_sound_settings(app.environment().path.value_or(""));
  if (!program)
    return fail("No sound settings were found on this desktop (GNOME Settings, KDE System Settings or pavucontrol)");
  // The settings stay open as long as the user keeps them; their end is only reaped.
  return app.platform().spawner->spawn_and_reap(program->path, program->args,
                                                {.pipe_stdout = false, .pipe_stderr = false, .null_stdin = true});
#endif
}

}  // namespace vrix::desktop
