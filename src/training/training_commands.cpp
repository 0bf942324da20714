/*
 * Gathers the practice coach's command entries, the training-speech ones included, into one table
 * that outlives its callers.
 */
#include "training/training_commands.hpp"

#include <vector>

#include "training/company_research.hpp"
#include "training/practice_review.hpp"
#include "training/practice_voice.hpp"
#include "training/prep_sheet.hpp"
#include "training/training_speech.hpp"
#include "training/training_turn.hpp"

namespace vrix::training {

std::span<const CommandEntry> training_commands() {
  // A span owns nothing, so the vector must be static or callers would hold a dangling view. C++
  // runs this initialiser once, even when threads race.
  static const std::vector<CommandEntry> commands = [] {
    std::vector<CommandEntry> all = {practice_prep_sheet_command(),  practice_review_command(),
                                     training_turn_command(),        research_company_command(),
                                     start_practice_voice_command(), report_practice_voice_usage_command()};
    for (const auto& entry : training_speech_commands()) all.push_back(entry);
    return all;
  }();
  return commands;
}

}  // namespace vrix::training
