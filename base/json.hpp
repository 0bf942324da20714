#pragma once
// JSON reading and writing.
//
// Two writers: records keep their declared member order (`json::Record`), value trees are written with
// keys in ascending byte order (`json::Value`, whose objects are sorted maps). Both are compact and
// write non-ASCII text raw. The reader keeps integers apart from fractions (30 vs 30.0 vs 3e1) and null
// apart from absent, and reports every object that holds a key twice so strict decoders can refuse it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace vrix::json {

using Value = nlohmann::json;
using Record = nlohmann::ordered_json;

struct Parsed {
  Value value;
  // JSON pointers ("" for the root, "/settings", "/a/0") of the objects in which a key appeared twice.
  std::vector<std::string> duplicate_paths;

  // Each key that an object repeated, once per object and key, with that object's pointer.
  struct RepeatedKey {
    std::string path;
    std::string key;
  };
  std::vector<RepeatedKey> repeated_keys;

  // True when an object at `pointer` or below it repeated a key.
  bool has_duplicates_under(std::string_view pointer) const;
  // The keys repeated by the object at exactly `pointer`.
  std::vector<std::string> repeated_keys_at(std::string_view pointer) const;
};

// No real request, reply or file comes near this depth; deeper texts are refused before they can
// exhaust the stack of anything that walks the value recursively (copies, writers, destructors).
inline constexpr std::size_t kMaxDepth = 512;

// Parses one JSON text. A key seen twice keeps its last value and is listed in `duplicate_paths`.
// Fails on a text nested deeper than `kMaxDepth` and on one holding a NUL byte.
Result<Parsed> parse(std::string_view text);
// The same with a nesting limit of its own (at most `kMaxDepth`).
Result<Parsed> parse(std::string_view text, std::size_t max_depth);

std::string write(const Value& value);
std::string write(const Record& value);

// The UTF-16 code units of exactly the text `write` produces (escapes and replaced bytes included).
std::size_t utf16_size(const Value& value);

// A serialised JSON value, the form in which answers and event payloads travel to the pages. It is
// built from either writer, so a record keeps its member order all the way to the page.
struct Text {
  std::string text = "null";

  Text() = default;
  Text(const Value& v) : text(write(v)) {}   // NOLINT(google-explicit-constructor)
  Text(const Record& v) : text(write(v)) {}  // NOLINT(google-explicit-constructor)
  static Text raw(std::string serialised) {
    Text t;
    t.text = std::move(serialised);
    return t;
  }
  static Text string(std::string_view s) { return Text(Value(std::string(s))); }
  static Text null() { return Text(); }
  bool operator==(const Text&) const = default;
};

// Number kinds as the text wrote them: 30 is an integer, 30.0 and 3e1 are fractions.
inline bool is_integer(const Value& v) { return v.is_number_integer(); }

// The integer value when `v` is a JSON integer that fits, else nothing.
std::optional<std::int64_t> as_int64(const Value& v);
std::optional<std::uint64_t> as_uint64(const Value& v);

// Appends `s` as a JSON string, byte for byte as write() writes it (non-ASCII raw, control characters
// escaped, malformed UTF-8 replaced by U+FFFD), for writers that build long texts of records without
// a value tree in between.
void append_string(std::string& out, std::string_view s);
// Appends a JSON integer.
void append_int(std::string& out, std::int64_t v);

// Escapes one token of a JSON pointer ("~" → "~0", "/" → "~1").
std::string pointer_token(std::string_view key);

}  // namespace vrix::json
