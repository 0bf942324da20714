#pragma once
// One member of a declared struct under the JSON name it travels by: the unit of both a command's
// argument table (command.hpp) and a record's field table (record_fields.hpp), so that what a page
// sends and what it receives are declared the same way.
//
//   static constexpr auto fields = std::tuple{field("id", &Folder::id), field("createdAt", &Folder::createdAt)};
#include <cstdint>
#include <string_view>

namespace vrix {

// How a record writes an empty `std::optional` member: as null (every member always present) or by
// leaving the member out. Arguments read both the same way (absent and null mean none).
enum class WhenEmpty : std::uint8_t { null, left_out };

template <class S, class M>
struct Field {
  std::string_view name;
  M S::*member;
  WhenEmpty when_empty = WhenEmpty::null;
};

template <class S, class M>
constexpr Field<S, M> field(std::string_view name, M S::*member, WhenEmpty when_empty = WhenEmpty::null) {
  return {name, member, when_empty};
}

}  // namespace vrix
