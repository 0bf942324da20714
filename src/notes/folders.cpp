/*
 * Lists and changes folders through SQL on the locked connection. Each operation takes the lock
 * first and gives it up on return, and a failing step returns at once through VRIX_TRY. The writes
 * emit their event last, so a failed statement sends none.
 */
#include "notes/folders.hpp"

#include "base/uuid.hpp"
#include "notes/note_events.hpp"
#include "notes/note_writes.hpp"

namespace vrix::notes {

namespace {

constexpr std::string_view kSelectFolders = "SELECT id, name, createdAt, updatedAt FROM folders";

// Prepares, binds and runs one statement whose rows nobody needs; args fill ?1, ?2 and so on in
// order.
Result<void> run(sqlite::Connection& db, std::string_view sql, const auto&... args) {
  auto st = VRIX_TRY(db.prepare(sql, args...));
  return st.run();
}

}  // namespace

Result<std::vector<Folder>> list_folders(NotesDb& notes) {
  auto db = VRIX_TRY(notes.lock());
  auto st = VRIX_TRY(db->prepare(std::string(kSelectFolders) + " ORDER BY name COLLATE NOCASE ASC"));
  return rows_to_folders(st);
}

Result<Folder> create_folder(NotesDb& notes, shell::Application& app, std::string_view name) {
  auto db = VRIX_TRY(notes.lock());
  auto now = VRIX_TRY(notes.now_millis());
  Folder f{uuid::v4(), std::string(name), now, now};
  // ?3 is bound once and fills both time columns, so a new folder starts with equal times.
  VRIX_TRY(run(*db, "INSERT INTO folders (id, name, createdAt, updatedAt) VALUES (?1, ?2, ?3, ?3)", f.id, f.name,
               f.createdAt));
  app.events().emit(kFolderCreatedEvent(f));
  return f;
}

Result<Folder> rename_folder(NotesDb& notes, shell::Application& app, std::string_view id, std::string_view name) {
  auto db = VRIX_TRY(notes.lock());
  auto now = VRIX_TRY(notes.now_millis());
  VRIX_TRY(run(*db, "UPDATE folders SET name = ?1, updatedAt = ?2 WHERE id = ?3", name, now, id));
  auto st = VRIX_TRY(db->prepare(std::string(kSelectFolders) + " WHERE id = ?1", id));
  auto rows = VRIX_TRY(rows_to_folders(st));
  // An UPDATE that matches no row still succeeds, so the empty re-read is what reveals an unknown
  // id.
  if (rows.empty()) return fail(std::string(kNoRows));
  app.events().emit(kFolderUpdatedEvent(rows.front()));
  return rows.front();
}

Result<void> delete_folder(NotesDb& notes, shell::Application& app, std::string_view id) {
  auto db = VRIX_TRY(notes.lock());
  // One transaction: a failing DELETE must not leave the notes unfiled from a folder that stays.
  auto tx = VRIX_TRY(sqlite::Transaction::begin(*db));
  VRIX_TRY(run(*db, "UPDATE notes SET folderId = NULL WHERE folderId = ?1", id));
  VRIX_TRY(run(*db, "DELETE FROM folders WHERE id = ?1", id));
  VRIX_TRY(tx.commit());
  // Sent only after the commit, when the deletion can no longer be undone.
  app.events().emit(kFolderDeletedEvent(Deleted{std::string(id)}));
  return {};
}

}  // namespace vrix::notes
