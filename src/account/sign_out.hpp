#pragma once
// Sign out: the desktop back in its signed-out shape, the session token forgotten in the keychain
// and the cache, and every window told with "auth:signed-out".
#include "command.hpp"

namespace vrix::account {

// The overlay windows that sign out hides, in this order.
inline constexpr const char* kSignOutOverlays[] = {"listen", "context", "input", "panel", "notes", "help", "practice"};
inline constexpr std::string_view kDetachedNotePrefix = "detached-note-";

Result<json::Text> sign_out(CommandContext& ctx);

}  // namespace vrix::account
