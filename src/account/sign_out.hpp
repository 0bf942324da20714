#pragma once
// Sign out: the desktop back in its signed-out shape, the session token forgotten in the keychain
// and the cache, and every window told with "auth:signed-out".
#include "command.hpp"

namespace vrix::account {


Result<json::Text> sign_out(CommandContext& ctx);

}  // namespace vrix::account
