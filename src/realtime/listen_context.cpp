/*
 * Converts the listen context between its struct, its JSON form and its text form, and keeps the
 * latest one behind a lock. Encoding, decoding and merging all walk one table of member pointers,
 * so a member has to be in that table to take part in any of them. The store's methods each take
 * the lock once and pass its failure on to the caller.
 */
#include "realtime/listen_context.hpp"

#include <array>

#include <fmt/format.h>

namespace vrix::realtime {

namespace {
using Text = std::optional<std::string> ListenContext::*;
using List = std::optional<std::vector<std::string>> ListenContext::*;

// One member: its key and where it lives; exactly one of `text` and `list` is set.
struct Field {
  std::string_view key;
  Text text;
  List list;
};

// The members in the order of the JSON form and of the positional form.
constexpr std::array<Field, 9> kFields{{
    {"description", &ListenContext::description, nullptr},
    {"language", &ListenContext::language, nullptr},
    {"spokenLanguages", nullptr, &ListenContext::spoken_languages},
    {"mode", &ListenContext::mode, nullptr},
    {"keywords", nullptr, &ListenContext::keywords},
    {"responseStyle", &ListenContext::response_style, nullptr},
    {"vocabularyLevel", &ListenContext::vocabulary_level, nullptr},
    {"responseLength", &ListenContext::response_length, nullptr},
    {"screenContext", &ListenContext::screen_context, nullptr},
}};

// Null returns before the type check and leaves the member absent. A list is built aside and
// stored only when every element has proved to be a string.
Result<void> decode_field(const Field& f, const json::Value& v, ListenContext& out) {
  if (v.is_null()) return {};
  if (f.text) {
    if (!v.is_string()) return fail(fmt::format("`{}`: expected a string or null", f.key));
    out.*f.text = v.get<std::string>();
    return {};
  }
  if (!v.is_array()) return fail(fmt::format("`{}`: expected an array of strings or null", f.key));
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return fail(fmt::format("`{}`: expected an array of strings or null", f.key));
    list.push_back(e.get<std::string>());
  }
  out.*f.list = std::move(list);
  return {};
}
}  // namespace

json::Record to_json(const ListenContext& context) {
  json::Record r = json::Record::object();
  for (const auto& f : kFields) {
    // Indexing creates the key even when neither branch below assigns to it, which is how an
    // absent member comes out as null.
    json::Record& slot = r[std::string(f.key)];
    if (f.text && (context.*f.text)) slot = *(context.*f.text);
    else if (f.list && (context.*f.list)) slot = *(context.*f.list);
  }
  return r;
}

std::string listen_context_json(const std::optional<ListenContext>& context) {
  return context ? json::write(to_json(*context)) : std::string("null");
}

Result<ListenContext> decode_listen_context(const json::Value& value, bool repeated_key) {
  ListenContext out;
  if (value.is_object()) {
    if (repeated_key) return fail("a key is given twice");
    for (const auto& f : kFields) {
      // Only the table's keys are looked up, so unknown ones pass without an error.
      auto it = value.find(f.key);
      if (it == value.end()) continue;
      VRIX_TRY(decode_field(f, *it, out));
    }
    return out;
  }
  if (value.is_array()) {
    // The positional form has no optional tail: an absent member needs an explicit null in its
    // place.
    if (value.size() != kFields.size())
      return fail(fmt::format("expected an array of {} members, got {}", kFields.size(), value.size()));
    // Position i is read as table row i, so reordering the table would change the meaning of every
    // positional array, as well as the order of the keys written.
    for (std::size_t i = 0; i < kFields.size(); ++i)
      VRIX_TRY(decode_field(kFields[i], value[i], out));
    return out;
  }
  return fail("expected an object or an array of 9 members");
}

Result<std::optional<ListenContext>> parse_listen_context_json(std::string_view text) {
  auto parsed = VRIX_TRY(json::parse(text));
  // Handled here because `decode_listen_context` refuses null: it accepts only an object or an
  // array.
  if (parsed.value.is_null()) return std::optional<ListenContext>();
  auto context = VRIX_TRY(decode_listen_context(parsed.value, parsed.has_duplicates_under("")));
  return std::optional<ListenContext>(std::move(context));
}

// With a base of language "en" and keywords ["a"], an update holding only keywords [] gives
// language "en" and an empty keyword list.
ListenContext merge_listen_context(ListenContext base, ListenContext update) {
  for (const auto& f : kFields) {
    if (f.text && (update.*f.text)) base.*f.text = std::move(update.*f.text);
    if (f.list && (update.*f.list)) base.*f.list = std::move(update.*f.list);
  }
  return base;
}

Result<std::optional<ListenContext>> ListenContextStore::copy() {
  auto l = VRIX_TRY(context_.lock());
  return *l;
}

Result<void> ListenContextStore::replace(ListenContext context) {
  auto l = VRIX_TRY(context_.lock());
  *l = std::move(context);
  return {};
}

// Reads, merges and writes back under one lock, so two merges at the same time can't lose each
// other's members.
Result<ListenContext> ListenContextStore::merge(ListenContext update) {
  auto l = VRIX_TRY(context_.lock());
  std::optional<ListenContext>& stored = *l;
  stored = stored ? merge_listen_context(std::move(*stored), std::move(update)) : std::move(update);
  return *stored;
}

// Leaves no context at all, which `listen_context_json` writes as "null"; a context whose members
// are all absent is written as an object of nulls.
Result<void> ListenContextStore::clear() {
  auto l = VRIX_TRY(context_.lock());
  l->reset();
  return {};
}

}  // namespace vrix::realtime
