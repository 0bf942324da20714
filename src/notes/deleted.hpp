#pragma once
// The payload of "notes:deleted" and "folders:deleted": the id of the row that is gone.
#include <string>
#include <string_view>
#include <tuple>

#include "record_fields.hpp"

namespace vrix::notes {

struct Deleted {
  std::string id;

  static constexpr std::string_view page_name = "Deleted";
  static constexpr auto fields = std::tuple{field("id", &Deleted::id)};
};

}  // namespace vrix::notes
