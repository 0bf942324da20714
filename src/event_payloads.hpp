#pragma once
// The small payloads that events of several subsystems share.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "record_fields.hpp"

namespace vrix {

// The id of a row that is gone ("notes:deleted", "folders:deleted", "conversations:deleted").
struct Deleted {
  std::string id;

  static constexpr std::string_view page_name = "Deleted";
  static constexpr auto fields = std::tuple{field("id", &Deleted::id)};
};

// How many rows a clean-up of old ones removed ("notes:cleanup", "conversations:cleanup").
struct CleanupCount {
  std::int64_t count = 0;

  static constexpr std::string_view page_name = "CleanupCount";
  static constexpr auto fields = std::tuple{field("count", &CleanupCount::count)};
};

}  // namespace vrix
