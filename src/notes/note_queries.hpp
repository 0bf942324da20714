#pragma once
// Reading the note lists and removing notes in bulk. Each operation holds the `NotesDb` lock for
// its whole run, its event included, and may run on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "notes/note.hpp"
#include "notes/notes_db.hpp"
#include "shell/application.hpp"

namespace vrix::notes {

// The lists answer the JSON array of the notes as the pages get it, newest first.

// All notes, or those of one noteType ("manual", "automatic").
Result<json::Text> list_notes(NotesDb& db);
Result<json::Text> list_notes_of_type(NotesDb& db, std::string_view note_type);

// Notes whose title, content or transcript is LIKE "%query%": the query's own "%" and "_" act as
// wildcards and A–Z compare without case, as SQLite's LIKE does. The text only ever fills the pattern.
// A query holding a NUL fails with kSearchNulText (LIKE would stop there and match every note).
inline constexpr std::string_view kSearchNulText = "The search text cannot contain a NUL character.";
Result<json::Text> search_notes(NotesDb& db, std::string_view query);

// Notes with that noteType and/or status; neither given lists every note.
Result<json::Text> filter_notes(NotesDb& db, const std::optional<std::string>& note_type,
                                const std::optional<std::string>& status);

// Deletes every note (folders stay) and emits "notes:cleared" with {}.
Result<void> clear_all_notes(NotesDb& db, shell::Application& app);

// Deletes the automatic, non-favourite notes created more than `days` days before now and emits
// "notes:cleanup" with {"count"} when it deleted any. Zero or fewer days, or a count of days whose
// span in milliseconds leaves the signed 64-bit range, deletes nothing.
Result<std::int64_t> cleanup_old_notes(NotesDb& db, shell::Application& app, std::int64_t days);

// The cutoff for `days` days before `now` (both in the units above), or nothing when the span
// cannot be represented.
std::optional<std::int64_t> cleanup_cutoff(std::int64_t now, std::int64_t days);

}  // namespace vrix::notes
