/*
 * Words the argument errors; the text for a missing key is the general one with its own detail.
 */
#include "command.hpp"

#include <fmt/format.h>

namespace vrix {

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  // The key and command appear twice, in the frame and in the detail.
  return argument_error_text(command, key, fmt::format("command {} missing required key {}", command, key));
}

}  // namespace vrix
