#pragma once
// The secret of a spoken practice. The Practice page talks to the realtime service itself; the
// program only checks the page's instructions, has the service mint a short-lived secret for them
// under the purpose "practice", and records the usage reservation that comes with it, so that the
// totals the page reports later reach the service through the usage outbox.
//
// The secret goes back to the page only: it is never stored and never logged.
#include <cstddef>
#include <string_view>

#include "command.hpp"

namespace vrix::training {

inline constexpr std::string_view kInvalidInstructions = "practice_invalid_instructions";
inline constexpr std::size_t kMaxInstructionsBytes = 24'000;
inline constexpr std::string_view kPracticePurpose = "practice";

// Not blank and at most 24,000 bytes.
bool is_valid_practice_instructions(std::string_view instructions);

CommandEntry start_practice_voice_command();
// Records the usage total the page reports for a spoken practice in the usage outbox.
CommandEntry report_practice_voice_usage_command();

}  // namespace vrix::training
