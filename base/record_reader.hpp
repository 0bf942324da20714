#pragma once
// Reading a record (a message, a usage figure, a summary) out of a JSON value the way every record
// of the chat and practice code is read, with the same refusals word for word:
//
//   - the object form {"role": …, "content": …} or the positional form ["user", "…"], fields in
//     their declared order;
//   - names compared exactly; a member that names no field is ignored or refused, as the record says;
//   - a field given twice refuses the record ("duplicate field `role`"); a repeated member that is
//     ignored anyway is no fault;
//   - integers only from JSON integers (10.0 and 1e1 are fractions), within the field's range.
//
// The texts: "missing field `role`", "duplicate field `role`", "unknown field `x`, expected `role`
// or `content`", "invalid type: map, expected a sequence", "invalid type: integer `5`, expected a
// string", "invalid length 1, expected struct ChatMessage with 2 elements", "invalid length 3,
// expected fewer elements in array", "invalid value: integer `-1`, expected u32".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vrix::json {

// The nesting that a record's text may reach; deeper texts are refused before they are read.
inline constexpr std::size_t kRecordDepth = 128;

struct FieldSpec {
  std::string_view name;
  bool required = true;
};

struct RecordShape {
  std::string_view name;  // as the refusals name it: "struct ChatMessage"
  std::span<const FieldSpec> fields;
  bool deny_unknown = false;
};

// The value of each field in declared order, nullptr where it is absent. `repeated` are the keys
// that the object repeated in its text (json::Parsed::repeated_keys_at).
Result<std::vector<const Value*>> read_record(const Value& value, const RecordShape& shape,
                                              std::span<const std::string> repeated = {});

// How a value is named in a refusal: "map", "sequence", "null", "string \"x\"", "integer `5`",
// "floating point `1.5`", "boolean `true`".
std::string unexpected_kind(const Value& v);
// "invalid type: {kind of v}, expected {expected}".
std::string invalid_type(const Value& v, std::string_view expected);

// One field's value, read by its JSON kind.
Result<std::string> read_string(const Value& v);
Result<bool> read_bool(const Value& v);
Result<std::int64_t> read_i64(const Value& v);
Result<std::uint64_t> read_u64(const Value& v);
Result<std::uint32_t> read_u32(const Value& v);
Result<double> read_f64(const Value& v);

// A list of records: an array whose elements each pass `element`; the first refusal ends it.
template <class T, class Element>
Result<std::vector<T>> read_sequence(const Value& v, Element element) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    out.push_back(VRIX_TRY(element(v[i], i)));
  }
  return out;
}

}  // namespace vrix::json
