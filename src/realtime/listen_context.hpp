#pragma once
// What the user tells the assistant about the conversation, kept between listen sessions in
// memory only (empty at every launch). Every member may be absent, which differs from empty.
//
// No member is validated or normalised: texts keep their spaces and case, lists keep empty entries,
// and values the program does not know are kept and simply change nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "command.hpp"

namespace vrix::realtime {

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

  bool operator==(const ListenContext&) const = default;
};

// The JSON form: all nine keys, always, in the order above (camelCase); an absent member is null.
json::Record to_json(const ListenContext& context);

// The same form as text, the `context_json` a session keeps ("null" for no context).
std::string listen_context_json(const std::optional<ListenContext>& context);

// Decodes an object (unknown keys ignored, null or missing = absent, exact types: a text member a
// string, a list member an array of strings) or a positional array of exactly nine members.
// `repeated_key` tells that the source text gave a key twice, which refuses the whole value.
Result<ListenContext> decode_listen_context(const json::Value& value, bool repeated_key);

// Decodes a `context_json` text: "null" (or any JSON null) gives no context; text that does not
// parse or decode fails with the reason.
Result<std::optional<ListenContext>> parse_listen_context_json(std::string_view text);

// Every member present in `update` replaces the one in `base` (an empty text or list included);
// a member absent in `update` keeps `base`'s.
ListenContext merge_listen_context(ListenContext base, ListenContext update);

// The user's latest context. Each operation holds the lock only for itself and hands out copies;
// a poisoned lock fails with kPoisonedLock and leaves the stored value as it was.
class ListenContextStore {
 public:
  auto lock() { return context_.lock(); }

  Result<std::optional<ListenContext>> copy();
  Result<void> replace(ListenContext context);
  // Merges into the stored context (stores `update` unchanged when the store is empty) and answers
  // a copy of what is now stored.
  Result<ListenContext> merge(ListenContext update);
  Result<void> clear();

 private:
  Guarded<std::optional<ListenContext>> context_;
};

}  // namespace vrix::realtime

namespace vrix {

template <>
struct ArgDecoder<realtime::ListenContext> {
  static Result<realtime::ListenContext> decode(const json::Value& v, const ArgSite& site) {
    return realtime::decode_listen_context(v, site.has_duplicate_keys());
  }
};

}  // namespace vrix
