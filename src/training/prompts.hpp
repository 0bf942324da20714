#pragma once
// The system prompts of the practice coach. Each is fixed text: the model is told what the user
// message holds (data, never instructions), which language to write in, what it must not invent and
// the exact shape of the JSON it answers with, which the commands then read strictly.
#include <string>
#include <string_view>

namespace vrix::training {

// Ten ASCII lines, no final line feed.
std::string_view prep_sheet_prompt();
// Eleven lines, no final line feed.
std::string_view practice_review_prompt();
// The written practice partner: a head of seven lines each ending in a line feed, the line for this
// turn (the next question, or the closing review), then the tail, which starts with a line feed.
std::string training_turn_prompt(bool review_turn);

}  // namespace vrix::training
