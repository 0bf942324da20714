#pragma once
// The prompt of a question-detection request: the finished speech turn and a context block (the
// user's listen preferences, the documents and the presentation rules), kept within fixed sizes by
// dropping the least important parts first: the rules, then the end of the documents, and as a last
// resort the whole block. The turn itself is never cut here.
//
// Sizes are UTF-16 code units of the compact JSON text exactly as `json::write` produces it; cuts
// count characters and never split one. Pure and total: any input gives a result.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vrix::realtime {

// Largest context block the cuts aim for, and largest prompt.
inline constexpr std::size_t kContextBlockUnits = 16000;
inline constexpr std::size_t kTurnSourceUnits = 20000;

// The context block's JSON text: {"documents", "preferences", "presentation"} (keys in byte order).
// `preferences` is `context_json` parsed as a value tree (null when it does not parse); `documents`
// is null when absent. Over 16,000 units the rules go first, then the documents are cut in at most
// 8 proportional passes. Called with the `RealtimeState` lock held, once per speech turn.
std::string build_answer_presentation(std::string_view context_json, const std::optional<std::string>& context_documents);

// The prompt value {"context": the block as a string, "transcript": the turn}. Over 20,000 units the
// block loses its rules and its documents are cut further; when still over, `context` becomes "".
json::Value build_turn_source(std::string_view turn_text, std::string_view context_block);

}  // namespace vrix::realtime
