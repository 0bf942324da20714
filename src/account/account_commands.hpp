#pragma once
// The account commands of the pages: session token, sign-in, session user, sign out.
#include <span>

#include "command.hpp"

namespace vrix::account {

std::span<const CommandEntry> account_commands();

}  // namespace vrix::account
