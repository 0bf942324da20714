/*
 * Writes single notes to the `notes` table and tells the windows about each write. Every operation
 * takes the lock first; insert and update then read the clock once and use that one value
 * throughout. An insert builds the record in memory and returns it, while an update has to read
 * the row back, because SQL decides which stored values survive. The event goes out after the
 * statement or commit has succeeded and before the lock is released, so events leave in the order
 * of the writes.
 */
#include "notes/note_writes.hpp"

#include "base/uuid.hpp"
#include "notes/note_events.hpp"

namespace vrix::notes {

namespace {

constexpr std::string_view kInsert =
    "INSERT INTO notes (id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt, qa) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// A NULL parameter makes COALESCE fall back on the stored column, so this statement can never set
// a column to NULL. That is why the clearable columns have statements of their own.
constexpr std::string_view kUpdate =
    "UPDATE notes SET title = COALESCE(?1, title), content = COALESCE(?2, content), tags = COALESCE(?3, tags), "
    "status = COALESCE(?4, status), transcript = COALESCE(?5, transcript), duration = COALESCE(?6, duration), "
    "favorite = COALESCE(?7, favorite), archived = COALESCE(?8, archived), createdAt = COALESCE(?9, createdAt), "
    "updatedAt = ?10 WHERE id = ?11";

// The statements of one column that an empty text clears.
struct ClearableColumn {
  const std::optional<std::string> NoteUpdate::*value;
  std::string_view clear;
  std::string_view set;
};

// The parameter order differs: `clear` takes the id as ?1, `set` takes the value as ?1 and the id
// as ?2. The two calls in update_row depend on this.
constexpr ClearableColumn kClearable[] = {
    {&NoteUpdate::color, "UPDATE notes SET color = NULL WHERE id = ?1", "UPDATE notes SET color = ?1 WHERE id = ?2"},
    {&NoteUpdate::typeLabel, "UPDATE notes SET typeLabel = NULL WHERE id = ?1",
     "UPDATE notes SET typeLabel = ?1 WHERE id = ?2"},
    {&NoteUpdate::folderId, "UPDATE notes SET folderId = NULL WHERE id = ?1",
     "UPDATE notes SET folderId = ?1 WHERE id = ?2"},
};

Result<void> run(sqlite::Connection& db, std::string_view sql, const auto&... args) {
  auto st = VRIX_TRY(db.prepare(sql, args...));
  return st.run();
}

// The update's statements and the re-read, inside the caller's transaction.
Result<Note> update_row(sqlite::Connection& db, std::string_view id, const NoteUpdate& u, std::int64_t now) {
  // An unknown id matches no row and is no error here; it only shows when the re-read finds
  // nothing.
  VRIX_TRY(run(db, kUpdate, u.title, u.content, u.tags, u.status, u.transcript, u.duration, u.favorite, u.archived,
               u.createdAt, now, id));
  for (const auto& c : kClearable) {
    const auto& v = u.*c.value;
    if (!v) continue;
    // For color, an empty text runs `clear`, "red" runs `set`, and an absent value was skipped
    // above.
    VRIX_TRY(v->empty() ? run(db, c.clear, id) : run(db, c.set, *v, id));
  }
  auto reread = VRIX_TRY(db.prepare(std::string(kSelectNotes) + " WHERE id = ?1", id));
  auto row = VRIX_TRY(reread.step());
  if (!row) return fail(std::string(kNoRows));
  return row_to_note(reread);
}

}  // namespace

Result<Note> insert_note(NotesDb& notes, shell::Application& app, const NewNote& in) {
  auto db = VRIX_TRY(notes.lock());
  auto now = VRIX_TRY(notes.now_millis());
  Note n;
  n.id = uuid::v4();
  n.title = in.title;
  n.content = in.content;
  n.tags = in.tags;
  n.noteType = in.noteType.value_or("manual");
  n.status = in.status.value_or("ready");
  n.transcript = in.transcript;
  n.duration = in.duration;
  // Without a createdAt from the caller, both times hold the same `now`.
  n.createdAt = in.createdAt.value_or(now);
  n.updatedAt = now;
  n.qa = in.qa;
  VRIX_TRY(run(*db, kInsert, n.id, n.title, n.content, n.tags, n.noteType, n.status, n.transcript, n.duration,
               n.createdAt, n.updatedAt, n.qa));
  app.events().emit(kNoteCreatedEvent(n));
  return n;
}

Result<Note> apply_note_update(NotesDb& notes, shell::Application& app, std::string_view id, const NoteUpdate& u) {
  auto db = VRIX_TRY(notes.lock());
  auto now = VRIX_TRY(notes.now_millis());
  // Up to five statements: one transaction, so that a failure half-way keeps none of them.
  auto tx = VRIX_TRY(sqlite::Transaction::begin(*db));
  auto note = VRIX_TRY(update_row(*db, id, u, now));
  VRIX_TRY(tx.commit());
  app.events().emit(kNoteUpdatedEvent(note));
  return note;
}

Result<void> delete_note(NotesDb& notes, shell::Application& app, std::string_view id) {
  auto db = VRIX_TRY(notes.lock());
  // The number of deleted rows is not looked at, so the event is sent for an unknown id too.
  VRIX_TRY(run(*db, "DELETE FROM notes WHERE id = ?1", id));
  app.events().emit(kNoteDeletedEvent(Deleted{std::string(id)}));
  return {};
}

}  // namespace vrix::notes
