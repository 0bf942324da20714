/*
 * Checks parsed JSON values against the shape a caller expects and words each mismatch as an error
 * message. `read_record` handles the outer level: it matches an array by position or an object by
 * name and returns one pointer per field, in the order of `shape.fields`. The caller then passes
 * those values to the scalar readers. These tell a value of the wrong kind ("invalid type") from
 * an integer that does not fit ("invalid value").
 */
#include "base/record_reader.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace vrix::json {

namespace {

// One field gives "expected `a`", two give "expected `a` or `b`", and three or more give "expected
// one of `a`, `b`, `c`".
std::string expected_names(std::span<const FieldSpec> fields) {
  if (fields.empty()) return "there are no fields";
  if (fields.size() == 1) return fmt::format("expected `{}`", fields[0].name);
  if (fields.size() == 2) return fmt::format("expected `{}` or `{}`", fields[0].name, fields[1].name);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", fields[i].name);
  }
  return out;
}

}  // namespace

std::string unexpected_kind(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::string: return fmt::format("string {}", write(v));
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", write(v));
    case Value::value_t::number_float: return fmt::format("floating point `{}`", write(v));
    case Value::value_t::object: return "map";
    case Value::value_t::array: return "sequence";
    default: return "value";
  }
}

std::string invalid_type(const Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected_kind(v), expected);
}

// The pointers lead into `value`, which must outlive them and stay unchanged. A null pointer marks
// an optional field the object lacks; a field present as JSON null gives a pointer to that null
// value instead.
Result<std::vector<const Value*>> read_record(const Value& value, const RecordShape& shape,
                                              std::span<const std::string> repeated) {
  const std::size_t n = shape.fields.size();
  std::vector<const Value*> out(n, nullptr);
  if (value.is_array()) {
    // The array form has no names to show which element was left out, so its length must match
    // exactly and even optional fields must be present.
    if (value.size() < n)
      return fail(fmt::format("invalid length {}, expected {} with {} element{}", value.size(), shape.name, n,
                              n == 1 ? "" : "s"));
    if (value.size() > n) return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (std::size_t i = 0; i < n; ++i) out[i] = &value[i];
    return out;
  }
  if (!value.is_object()) return fail(invalid_type(value, shape.name));
  // A lookup by name yields one value and cannot show that a key came twice, so the caller passes
  // the repeated keys in. Those outside the shape are passed over here and left to the
  // `deny_unknown` check. Since this runs first, a duplicate is reported ahead of an unknown or
  // missing field.
  for (const auto& key : repeated) {
    const bool known = std::any_of(shape.fields.begin(), shape.fields.end(), [&](const FieldSpec& f) { return f.name == key; });
    if (known) return fail(fmt::format("duplicate field `{}`", key));
  }
  if (shape.deny_unknown) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const bool known =
          std::any_of(shape.fields.begin(), shape.fields.end(), [&](const FieldSpec& f) { return f.name == it.key(); });
      if (!known) return fail(fmt::format("unknown field `{}`, {}", it.key(), expected_names(shape.fields)));
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    auto it = value.find(shape.fields[i].name);
    // A missing optional field leaves its slot null; the first missing required one, in shape
    // order, ends the read.
    if (it != value.end()) out[i] = &*it;
    else if (shape.fields[i].required) return fail(fmt::format("missing field `{}`", shape.fields[i].name));
  }
  return out;
}

Result<std::string> read_string(const Value& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::int64_t> read_i64(const Value& v) {
  if (!is_integer(v)) return fail(invalid_type(v, "i64"));
  auto x = as_int64(v);
  if (!x) return fail(fmt::format("invalid value: integer `{}`, expected i64", write(v)));
  return *x;
}

Result<std::uint64_t> read_u64(const Value& v) {
  if (!is_integer(v)) return fail(invalid_type(v, "u64"));
  auto x = as_uint64(v);
  if (!x) return fail(fmt::format("invalid value: integer `{}`, expected u64", write(v)));
  return *x;
}

Result<std::uint32_t> read_u32(const Value& v) {
  if (!is_integer(v)) return fail(invalid_type(v, "u32"));
  auto x = as_uint64(v);
  // The value is read at 64 bits and then narrowed: 4294967295 passes, while 4294967296 fits a u64
  // but is refused here, so the cast below cannot lose bits.
  if (!x || *x > std::numeric_limits<std::uint32_t>::max())
    return fail(fmt::format("invalid value: integer `{}`, expected u32", write(v)));
  return static_cast<std::uint32_t>(*x);
}

Result<double> read_f64(const Value& v) {
  // Integers are accepted too, so 3 reads as 3.0. Beyond 2^53 a double cannot hold each integer:
  // 9007199254740993 becomes 9007199254740992.
  if (!v.is_number()) return fail(invalid_type(v, "f64"));
  return v.get<double>();
}

}  // namespace vrix::json
