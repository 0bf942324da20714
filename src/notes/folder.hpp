#pragma once
// A note folder: one row of the folders table of notes.db. Notes point to it by folderId.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/sqlite.hpp"
#include "record_fields.hpp"

namespace vrix::notes {

struct Folder {
  std::string id;
  std::string name;  // any text, not unique
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;

  static constexpr std::string_view page_name = "Folder";
  static constexpr auto fields = std::tuple{field("id", &Folder::id), field("name", &Folder::name),
                                            field("createdAt", &Folder::createdAt),
                                            field("updatedAt", &Folder::updatedAt)};
};

// {"id", "name", "createdAt", "updatedAt"}, in this order.
inline json::Record folder_to_json(const Folder& folder) { return record_to_json(folder); }

// Steps a query of (id, name, createdAt, updatedAt) to its end: two texts, two integers; the first
// row that cannot be read fails the whole query.
Result<std::vector<Folder>> rows_to_folders(sqlite::Statement& query);

}  // namespace vrix::notes
