#pragma once
// One member of a declared struct under the JSON name it travels by: the unit of both a command's
// argument table (command.hpp) and a record's field table (record_fields.hpp), so that what a page
// sends and what it receives are declared the same way.
//
//   static constexpr auto fields = std::tuple{field("id", &Folder::id), field("createdAt", &Folder::createdAt)};
#include <string_view>

namespace vrix {

template <class S, class M>
struct Field {
  std::string_view name;
  M S::*member;
};

template <class S, class M>
constexpr Field<S, M> field(std::string_view name, M S::*member) {
  return {name, member};
}

}  // namespace vrix
