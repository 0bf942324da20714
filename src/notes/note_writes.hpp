#pragma once
// Writing notes: the two operations that the note commands wrap and that note generation calls for
// automatic notes, and deleting one note. Each takes the `NotesDb` lock itself (a caller must not
// hold it), keeps it until its event has been emitted to every window, and may run on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "notes/note.hpp"
#include "notes/notes_db.hpp"
#include "shell/application.hpp"

namespace vrix::notes {

// A new note; absent values take their defaults (noteType "manual", status "ready", createdAt now,
// the others NULL). An empty text counts as a value.
struct NewNote {
  std::string title;
  std::string content;
  std::optional<std::string> tags;
  std::optional<std::string> noteType;
  std::optional<std::string> status;
  std::optional<std::string> transcript;
  std::optional<std::int64_t> duration;
  std::optional<std::int64_t> createdAt;
  std::optional<std::string> qa;
};

// A partial update: an absent value keeps the stored one; for color, typeLabel and folderId an empty
// text clears the column. updatedAt always becomes now. noteType and qa never change.
struct NoteUpdate {
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> tags;
  std::optional<std::string> status;
  std::optional<std::string> transcript;
  std::optional<std::int64_t> duration;
  std::optional<bool> favorite;
  std::optional<bool> archived;
  std::optional<std::string> color;
  std::optional<std::string> typeLabel;
  std::optional<std::int64_t> createdAt;
  std::optional<std::string> folderId;
};

// Inserts the note and emits "notes:created" with it.
Result<Note> insert_note(NotesDb& db, shell::Application& app, const NewNote& note);

// Applies the update and the re-read in one transaction, then emits "notes:updated" with the note as
// re-read. Any failure (an unknown id gives "Query returned no rows") leaves the row as it was and
// sends nothing.
Result<Note> apply_note_update(NotesDb& db, shell::Application& app, std::string_view id, const NoteUpdate& update);

// Deletes the note (an unknown id is no error) and emits "notes:deleted" with {"id"}.
Result<void> delete_note(NotesDb& db, shell::Application& app, std::string_view id);

inline constexpr std::string_view kNoRows = "Query returned no rows";

}  // namespace vrix::notes
