#pragma once
// The page permissions: which of the shell's own plug-in commands ("plugin:<plug-in>|<command>") a
// page may call. One capability applies to every window. Everything it does not grant is refused
// here, before any plug-in or application command sees the call.
#include <string_view>

#include "shell/command.hpp"

namespace vrix::shell {

class Application;

inline constexpr std::string_view kPluginCommandPrefix = "plugin:";

bool is_plugin_command(std::string_view name);
// Whether the capability grants the plug-in command `name` ("plugin:window|set_size").
bool page_may_call(std::string_view name);
// The refusal text for a command outside the capability.
std::string refused_text(std::string_view name);

// Serves a page's plug-in command on the main thread: refused, a window or application query of the
// shell, or handed to the plug-in registered under that name.
void serve_plugin_command(Application& app, CommandCall& call);

}  // namespace vrix::shell
