#pragma once
// Records that cross to the pages (command results, event payloads), declared once with a field
// table that drives their JSON writers, their reader and their page type:
//
//   struct Folder {
//     std::string id;
//     std::int64_t createdAt = 0;
//     static constexpr std::string_view page_name = "Folder";
//     static constexpr auto fields = std::tuple{field("id", &Folder::id),
//                                               field("createdAt", &Folder::createdAt)};
//   };
//
// The writers put the members in table order; an empty `std::optional` is written as null, so every
// member is always present, unless its field says `WhenEmpty::left_out`. The reader takes an object
// whose required members are present with their JSON type; an optional member may be absent or null;
// members it does not name are ignored.
//
// Two writers share the table: `record_to_json` builds a value tree (for records placed inside other
// trees), `append_record` / `record_text` write the text directly (for long lists written as rows
// arrive). Both write the same bytes.
//
// A member held as an enumeration travels as one of its texts, which the enumeration names once
// beside its declaration:
//
//   template <>
//   struct EnumTexts<notes::Colour> {
//     static constexpr std::array values = {std::pair{notes::Colour::red, std::string_view("red")}, …};
//   };
//
// and the pages see the union of those texts.
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/result.hpp"
#include "field.hpp"

namespace vrix {

template <class T>
concept FieldRecord = requires {
  T::fields;
  T::page_name;
};

template <class E>
struct EnumTexts;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires { EnumTexts<E>::values; };

template <TextEnum E>
constexpr std::string_view enum_text(E value) {
  for (const auto& [v, text] : EnumTexts<E>::values)
    if (v == value) return text;
  return {};
}

template <TextEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  for (const auto& [v, t] : EnumTexts<E>::values)
    if (t == text) return v;
  return std::nullopt;
}

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Whether the field's member is written at all: an empty optional whose field leaves it out is not.
template <class S, class M>
bool written(const Field<S, M>& f, const M& value) {
  if constexpr (IsOptional<M>::value) return value || f.when_empty == WhenEmpty::null;
  else return true;
}
}  // namespace detail

// ---- the value tree -----------------------------------------------------------------------------

template <FieldRecord S>
json::Record record_to_json(const S& record);

template <class T>
json::Record field_value_to_json(const T& value) {
  if constexpr (detail::IsOptional<T>::value) {
    return value ? field_value_to_json(*value) : json::Record(nullptr);
  } else if constexpr (detail::IsVector<T>::value) {
    json::Record out = json::Record::array();
    for (const auto& e : value) out.push_back(field_value_to_json(e));
    return out;
  } else if constexpr (FieldRecord<T>) {
    return record_to_json(value);
  } else if constexpr (TextEnum<T>) {
    return json::Record(std::string(enum_text(value)));
  } else {
    return json::Record(value);
  }
}

template <FieldRecord S>
json::Record record_to_json(const S& record) {
  json::Record out = json::Record::object();
  std::apply(
      [&](const auto&... f) {
        ((detail::written(f, record.*(f.member)) ? void(out[std::string(f.name)] = field_value_to_json(record.*(f.member)))
                                                  : void()),
         ...);
      },
      S::fields);
  return out;
}

// ---- the text, written directly -----------------------------------------------------------------

template <FieldRecord S>
void append_record(std::string& out, const S& record);

template <class T>
void append_field_value(std::string& out, const T& value) {
  if constexpr (detail::IsOptional<T>::value) {
    if (value) append_field_value(out, *value);
    else out += "null";
  } else if constexpr (detail::IsVector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      append_field_value(out, value[i]);
    }
    out += ']';
  } else if constexpr (FieldRecord<T>) {
    append_record(out, value);
  } else if constexpr (TextEnum<T>) {
    json::append_string(out, enum_text(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    json::append_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    fmt::format_to(std::back_inserter(out), "{}", value);
  } else {
    // Fractions as the tree writer writes them (1.0 keeps its decimal point).
    out += json::write(json::Record(value));
  }
}

template <FieldRecord S>
void append_record(std::string& out, const S& record) {
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& value = record.*(f.member);
              if (!detail::written(f, value)) return;
              if (!first) out += ',';
              first = false;
              json::append_string(out, f.name);
              out += ':';
              append_field_value(out, value);
            }(),
            ...);
      },
      S::fields);
  out += '}';
}

// A record, a list of records or an optional one as the text an answer or an event carries.
template <class T>
json::Text record_text(const T& value) {
  std::string out;
  append_field_value(out, value);
  return json::Text::raw(std::move(out));
}

// ---- the reader ---------------------------------------------------------------------------------

template <FieldRecord S>
Result<S> record_from_json(const json::Value& value);

// One member's value, or the detail of its fault ("expected a string").
template <class T>
Result<T> field_value_from_json(const json::Value& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return fail("expected a string");
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return fail("expected a boolean");
    return v.get<bool>();
  } else if constexpr (TextEnum<T>) {
    if (!v.is_string()) return fail("expected a string");
    auto e = enum_from_text<T>(v.get_ref<const std::string&>());
    if (!e) return fail(fmt::format("unknown value {}", json::write(v)));
    return *e;
  } else if constexpr (std::is_integral_v<T>) {
    if (!json::is_integer(v)) return fail("expected an integer");
    if constexpr (std::is_signed_v<T>) {
      auto x = json::as_int64(v);
      if (!x || *x < std::numeric_limits<T>::min() || *x > std::numeric_limits<T>::max()) return fail("integer out of range");
      return static_cast<T>(*x);
    } else {
      auto x = json::as_uint64(v);
      if (!x || *x > std::numeric_limits<T>::max()) return fail("expected a non-negative integer");
      return static_cast<T>(*x);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) return fail("expected a number");
    return v.get<T>();
  } else if constexpr (detail::IsVector<T>::value) {
    if (!v.is_array()) return fail("expected an array");
    T out;
    for (const auto& e : v) {
      auto item = field_value_from_json<typename T::value_type>(e);
      if (!item) return fail(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  } else {
    static_assert(FieldRecord<T>, "a member type the tables do not know");
    return record_from_json<T>(v);
  }
}

template <FieldRecord S>
Result<S> record_from_json(const json::Value& value) {
  if (!value.is_object()) return fail(fmt::format("expected an object for {}", S::page_name));
  S out{};
  std::string fault;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (!fault.empty()) return;
              using M = std::remove_cvref_t<decltype(out.*(f.member))>;
              auto it = value.find(f.name);
              const bool absent = it == value.end() || it->is_null();
              if constexpr (detail::IsOptional<M>::value) {
                if (absent) return;
                auto v = field_value_from_json<typename M::value_type>(*it);
                if (!v) fault = fmt::format("{}.{}: {}", S::page_name, f.name, v.error());
                else out.*(f.member) = std::move(*v);
              } else {
                if (absent) {
                  fault = fmt::format("{}.{}: missing", S::page_name, f.name);
                  return;
                }
                auto v = field_value_from_json<M>(*it);
                if (!v) fault = fmt::format("{}.{}: {}", S::page_name, f.name, v.error());
                else out.*(f.member) = std::move(*v);
              }
            }(),
            ...);
      },
      S::fields);
  if (!fault.empty()) return fail(fault);
  return out;
}

// ---- the page side ------------------------------------------------------------------------------

// The TypeScript declarations a page type needs, by name: a record adds its interface and those of
// the records it holds.
using PageInterfaces = std::map<std::string, std::string, std::less<>>;

template <class T>
std::string page_type_of(PageInterfaces& interfaces);

template <FieldRecord S>
std::string page_interface(PageInterfaces& interfaces) {
  std::string body = fmt::format("export interface {} {{\n", S::page_name);
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using M = std::remove_cvref_t<decltype(std::declval<const S&>().*(f.member))>;
              // A member left out when empty may be missing, never null.
              if constexpr (detail::IsOptional<M>::value) {
                if (f.when_empty == WhenEmpty::left_out) {
                  body += fmt::format("  {}?: {};\n", f.name, page_type_of<typename M::value_type>(interfaces));
                  return;
                }
              }
              body += fmt::format("  {}: {};\n", f.name, page_type_of<M>(interfaces));
            }(),
            ...);
      },
      S::fields);
  return body + "}\n";
}

template <class T>
std::string page_type_of(PageInterfaces& interfaces) {
  if constexpr (std::is_void_v<T>) {
    return "null";
  } else if constexpr (detail::IsOptional<T>::value) {
    return page_type_of<typename T::value_type>(interfaces) + " | null";
  } else if constexpr (detail::IsVector<T>::value) {
    std::string inner = page_type_of<typename T::value_type>(interfaces);
    return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
  } else if constexpr (FieldRecord<T>) {
    const std::string name(T::page_name);
    if (!interfaces.count(name)) {
      interfaces.emplace(name, std::string());  // claimed before its members, for records that nest
      interfaces[name] = page_interface<T>(interfaces);
    }
    return std::string(T::page_name);
  } else if constexpr (TextEnum<T>) {
    std::string out;
    for (const auto& [v, text] : EnumTexts<T>::values) out += fmt::format("{}'{}'", out.empty() ? "" : " | ", text);
    return out;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else {
    static_assert(sizeof(T) == 0, "a member type the pages' types do not know");
  }
}

}  // namespace vrix
