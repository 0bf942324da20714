#pragma once
// The application shell's own commands: what program and platform this is, opening a link outside
// the program, and quitting.
#include <span>
#include <string>

#include "command.hpp"

namespace vrix {

std::span<const CommandEntry> shell_commands();

// Whether `url` is a link the system opener may be given: an http or https URL with a host, or a
// mailto or tel link. Everything else (files, other schemes, option-like texts) is refused.
bool is_openable_url(std::string_view url);

}  // namespace vrix
