#pragma once
#include <span>

#include "command.hpp"

namespace vrix::notes {

// The résumé and context-document commands: status, context text, the clears, the attachment
// list, the ask chat's document context and the summary.
std::span<const CommandEntry> resume_commands();

}  // namespace vrix::notes
