#include "notes/notes_db.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "base/database_file.hpp"

namespace vrix::notes {

namespace {

constexpr std::string_view kWal = "PRAGMA journal_mode = 'WAL'";

constexpr std::string_view kCreateNotes =
    "CREATE TABLE IF NOT EXISTS notes ("
    "id TEXT PRIMARY KEY, "
    "title TEXT NOT NULL DEFAULT '', "
    "content TEXT NOT NULL DEFAULT '', "
    "tags TEXT, "
    "noteType TEXT NOT NULL DEFAULT 'manual', "
    "status TEXT NOT NULL DEFAULT 'ready', "
    "transcript TEXT, "
    "duration INTEGER, "
    "createdAt INTEGER NOT NULL, "
    "updatedAt INTEGER NOT NULL)";

struct AddedColumn {
  std::string_view name;
  std::string_view statement;
};

// Columns that later versions added to notes, in the order they were added.
constexpr std::array<AddedColumn, 6> kNotesMigration{{
    {"favorite", "ALTER TABLE notes ADD COLUMN favorite INTEGER NOT NULL DEFAULT 0"},
    {"archived", "ALTER TABLE notes ADD COLUMN archived INTEGER NOT NULL DEFAULT 0"},
    {"color", "ALTER TABLE notes ADD COLUMN color TEXT"},
    {"typeLabel", "ALTER TABLE notes ADD COLUMN typeLabel TEXT"},
    {"folderId", "ALTER TABLE notes ADD COLUMN folderId TEXT"},
    {"qa", "ALTER TABLE notes ADD COLUMN qa TEXT"},
}};

constexpr std::string_view kCreateFolders =
    "CREATE TABLE IF NOT EXISTS folders ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "createdAt INTEGER NOT NULL, "
    "updatedAt INTEGER NOT NULL)";

// A note still "generating" when the program ended will never be finished.
constexpr std::string_view kRepairUnfinishedNotes =
    "UPDATE notes SET status = 'error' WHERE noteType = 'automatic' AND status = 'generating'";

}  // namespace

Result<std::int64_t> NotesDb::now_millis() const {
  auto since = clock()->wall_now().time_since_epoch();
  if (since < Clock::WallTime::duration::zero()) return fail(std::string(kClockBeforeEpoch));
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

Result<void> prepare_notes_db(sqlite::Connection& db) {
  VRIX_TRY(db.exec(kWal));
  // One transaction: a table these steps do not fit is left as it was, not half changed.
  auto transaction = VRIX_TRY(sqlite::Transaction::begin(db));
  VRIX_TRY(db.exec(kCreateNotes));
  // The list is read once: a column added here is not looked for again.
  auto columns = VRIX_TRY(db.column_names("notes"));
  for (const auto& c : kNotesMigration) {
    if (std::find(columns.begin(), columns.end(), c.name) != columns.end()) continue;
    VRIX_TRY(db.exec(c.statement));
  }
  VRIX_TRY(db.exec(kCreateFolders));
  VRIX_TRY(db.exec(kRepairUnfinishedNotes));
  return transaction.commit();
}

Result<std::shared_ptr<NotesDb>> open_notes_db(const Config& config, std::string_view identifier) {
  // What the user starts with after moving a damaged notes.db aside.
  constexpr std::string_view kFreshStart = "empty notes";
  auto db = sqlite::open_database(config, identifier, kNotesDbFile);
  if (!db) return fail(sqlite::with_file_named(kNotesDbFile, db.error(), kFreshStart));
  if (auto r = prepare_notes_db(*db); !r) return fail(sqlite::with_file_named(kNotesDbFile, r.error(), kFreshStart));
  return std::make_shared<NotesDb>(std::move(*db));
}

}  // namespace vrix::notes
