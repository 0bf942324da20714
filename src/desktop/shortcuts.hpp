#pragma once
// The global shortcuts of the ten actions: (re)registering one accelerator for an action, and the
// handler that runs when it is pressed.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "desktop/desktop_states.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

// The ten `ShortcutType` ids.
inline constexpr std::array<std::string_view, 10> kShortcutTypes{
    "listen", "answer", "panel", "notes", "context", "hide", "opacity", "opacity_up", "opacity_down", "cursor_private"};

bool is_shortcut_type(std::string_view type);

// Registers `accelerator` for `type` with the global-shortcut plug-in and records it in `map`,
// replacing the type's previous accelerator; an empty (blank) accelerator switches the type off.
// Fails with "Unknown shortcut type: {type}", "Shortcut '{accelerator}' is already in use", the
// poisoned-lock text or the plug-in's error; after a failure the previous registration stands.
Result<void> register_shortcut(shell::Application& app, ShortcutMap& map, const std::shared_ptr<HideState>& hide,
                               std::string_view type, std::string_view accelerator);

}  // namespace vrix::desktop
