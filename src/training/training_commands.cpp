#include "training/training_commands.hpp"

#include "training/practice_review.hpp"
#include "training/prep_sheet.hpp"
#include "training/training_turn.hpp"

namespace vrix::training {

std::span<const CommandEntry> training_commands() {
  static const CommandEntry commands[] = {practice_prep_sheet_command(), practice_review_command(), training_turn_command()};
  return commands;
}

}  // namespace vrix::training
