#pragma once
// Sign out: the desktop back in its signed-out shape, the session token forgotten in the keychain
// and the cache, and every window told with "auth:signed-out".
//
// Threads: `sign_out` runs on the main thread (a sync command) and blocks on the keychain.
#include <functional>
#include <optional>
#include <string>

#include "command.hpp"

namespace vrix::account {

inline constexpr PageEvent<> kSignedOutEvent{"auth:signed-out"};

// What a sign-out asks of the desktop, which owns the windows and registers this: the windows put
// in their signed-out shape, with the first failure's text or nothing. Called on the main thread.
struct SignedOutWindows {
  std::function<std::optional<std::string>(shell::Application&)> apply;
};

Result<json::Text> sign_out(CommandContext& ctx);

}  // namespace vrix::account
