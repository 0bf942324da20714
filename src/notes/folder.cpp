/*
 * Turns the rows of a folder query into a vector, refusing a value of another storage type.
 */
#include "notes/folder.hpp"

#include "notes/note.hpp"

namespace vrix::notes {

Result<std::vector<Folder>> rows_to_folders(sqlite::Statement& query) {
  std::vector<Folder> folders;
  for (;;) {
    auto more = VRIX_TRY(query.step());
    if (!more) return folders;
    constexpr sqlite::Type kTypes[] = {sqlite::Type::text, sqlite::Type::text, sqlite::Type::integer,
                                       sqlite::Type::integer};
    // The types are checked before the reads, as the texts below are dereferenced and must hold a
    // value.
    for (int c = 0; c < 4; ++c)
      if (query.column_type(c) != kTypes[c]) return fail(invalid_column_type(query, c));
    folders.push_back(Folder{*query.column_text(0), *query.column_text(1), query.column_int(2), query.column_int(3)});
  }
}

}  // namespace vrix::notes
