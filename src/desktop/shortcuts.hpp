#pragma once
// The global shortcuts of the ten actions: (re)registering one accelerator for an action, and the
// handler that runs when it is pressed.
//
// Threads: the plug-in calls the handler on the main thread for every press and release. The
// handler itself only closes windows, flips the hide toggle, sets the screen-analysis flag and
// emits; every opening and the private cursor's toggle run as tasks on the runtime, each with its
// own reference to the application.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/async/asio.hpp"
#include "base/result.hpp"
#include "desktop/desktop_states.hpp"
#include "page_events.hpp"
#include "shell/application.hpp"
#include "shortcuts/shortcut_backend.hpp"

namespace vrix::desktop {

// The ten `ShortcutType` ids.
inline constexpr std::array<std::string_view, 10> kShortcutTypes{
    "listen", "answer", "panel", "notes", "context", "hide", "opacity", "opacity_up", "opacity_down", "cursor_private"};

bool is_shortcut_type(std::string_view type);

// Registers `accelerator` for `type` with the global-shortcut plug-in and records it in `map`,
// replacing the type's previous accelerator; a blank accelerator (only Unicode white space)
// switches the type off. Fails with "Unknown shortcut type: {type}", "Shortcut '{accelerator}' is
// already in use", the poisoned-lock text or the plug-in's error; after a failure the previous
// registration stands.
Result<void> register_shortcut(shell::Application& app, ShortcutMap& map, const std::shared_ptr<HideState>& hide,
                               std::string_view type, std::string_view accelerator);

// What a press or release of the accelerator bound to `type` does (main thread).
void shortcut_event_handler(shell::Application& app, platform::ShortcutState state, const std::string& type,
                            const std::shared_ptr<HideState>& hide);

// The opening halves of the window toggles (runtime tasks); a failure is logged for the shortcut.
asio::awaitable<void> open_listen_from_shortcut(std::shared_ptr<shell::Application> app);
asio::awaitable<void> open_input_from_shortcut(std::shared_ptr<shell::Application> app);
asio::awaitable<void> open_panel_from_shortcut(std::shared_ptr<shell::Application> app);
asio::awaitable<void> open_notes_from_shortcut(std::shared_ptr<shell::Application> app);

// A step of the windows' background opacity, in percent points (±10).
inline constexpr PageEvent<int> kAdjustBackgroundOpacityEvent{"adjust-background-opacity"};
inline constexpr PageEvent<> kToggleBackgroundOpacityEvent{"toggle-background-opacity"};

// "adjust-background-opacity" with `step` to every window.
void emit_background_opacity_delta(shell::Application& app, std::int8_t step);

// Logs "Shortcut '{type}' action failed: {e}" for a failed result; nothing for a success.
void log_shortcut_action_failure(std::string_view type, const Result<void>& result);

}  // namespace vrix::desktop
