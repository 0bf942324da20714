/*
 * Assembles the prompt for question detection and shrinks it until its serialised size fits. The
 * block is written, measured and, when too long, rewritten after each cut, because escaping makes
 * the written length differ from the length of the text. `build_turn_source` then embeds the
 * finished block as a string, which escapes its quotes and backslashes a second time, so a block
 * that met its own limit may have to be cut again there.
 */
#include "realtime/answer_presentation.hpp"

#include <cstdint>

#include "base/text.hpp"
#include "realtime/session_instructions.hpp"

namespace vrix::realtime {

namespace {
// One pass may not be enough: a cut assumes that escapes are spread evenly, and the part kept can
// hold more of them than the average.
constexpr int kMaxPasses = 8;
// Room kept beside the documents when a cut is sized, for what its estimate does not see.
constexpr std::int64_t kCutMargin = 16;

std::int64_t units(const json::Value& v) { return static_cast<std::int64_t>(json::utf16_size(v)); }

// Shortens `block`'s string `documents` in proportion to how far `total` (the measure of whatever
// holds the block) exceeds `limit`. False when there are no string documents to cut.
bool cut_documents(json::Value& block, std::int64_t total, std::int64_t limit) {
  auto it = block.is_object() ? block.find("documents") : block.end();
  if (it == block.end() || !it->is_string()) return false;
  std::string& documents = it->get_ref<std::string&>();
  std::int64_t d = units(*it);
  auto c = static_cast<std::int64_t>(text::scalar_count(documents));
  // With `limit` 16000, `total` 20000 and documents of 6000 characters written as 12000 units, the
  // budget is 16000 - (8000 + 16) = 7984 units, and 7984 * 6000 / 12000 keeps 3992 characters.
  std::int64_t budget = limit - (total - d + kCutMargin);
  // When the rest alone fills the limit, the documents are emptied; a negative value would become
  // a huge count in the cast below.
  if (budget < 0) budget = 0;
  std::int64_t keep = budget * c / (d == 0 ? 1 : d);
  documents.resize(text::truncate_scalars(documents, static_cast<std::size_t>(keep)).size());
  return true;
}

json::Value turn_source(std::string_view turn_text, std::string context) {
  json::Value prompt = json::Value::object();
  prompt["transcript"] = std::string(turn_text);
  prompt["context"] = std::move(context);
  return prompt;
}
}  // namespace

std::string build_answer_presentation(std::string_view context_json, const std::optional<std::string>& context_documents) {
  json::Value block = json::Value::object();
  auto preferences = json::parse(context_json);
  block["preferences"] = preferences ? std::move(preferences->value) : json::Value();
  block["documents"] = context_documents ? json::Value(*context_documents) : json::Value();
  block["presentation"] = std::string(instruction_text::kPresentationRules);

  constexpr auto limit = static_cast<std::int64_t>(kContextBlockUnits);
  std::string written = json::write(block);
  if (static_cast<std::int64_t>(text::utf16_length(written)) > limit) {
    block.erase("presentation");
    written = json::write(block);
  }
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    auto total = static_cast<std::int64_t>(text::utf16_length(written));
    if (total <= limit || !cut_documents(block, total, limit)) break;
    written = json::write(block);
  }
  return written;
}

json::Value build_turn_source(std::string_view turn_text, std::string_view context_block) {
  constexpr auto limit = static_cast<std::int64_t>(kTurnSourceUnits);
  json::Value prompt = turn_source(turn_text, std::string(context_block));
  if (units(prompt) <= limit) return prompt;

  if (auto parsed = json::parse(context_block)) {
    json::Value block = std::move(parsed->value);
    if (block.is_object()) block.erase("presentation");
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      std::int64_t total = units(turn_source(turn_text, json::write(block)));
      if (total <= limit || !cut_documents(block, total, limit)) break;
    }
    prompt["context"] = json::write(block);
  }
  // Also catches a block that did not parse and so could not be cut.
  if (units(prompt) > limit) prompt["context"] = std::string();
  return prompt;
}

}  // namespace vrix::realtime
