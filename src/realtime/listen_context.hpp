#pragma once
// What the user tells the assistant about the conversation, kept between listen sessions in
// memory only (empty at every launch). Every member may be absent, which differs from empty.
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.hpp"

namespace vrix {

struct ListenContext {
  std::optional<std::string> description;
  std::optional<std::string> language;
  std::optional<std::vector<std::string>> spoken_languages;
  std::optional<std::string> mode;
  std::optional<std::vector<std::string>> keywords;
  std::optional<std::string> response_style;
  std::optional<std::string> vocabulary_level;
  std::optional<std::string> response_length;
  std::optional<std::string> screen_context;
};

class ListenContextStore {
 public:
  auto lock() { return context_.lock(); }

 private:
  Guarded<std::optional<ListenContext>> context_;
};

}  // namespace vrix
