/*
 * Answers the note lists as JSON and deletes notes in bulk. The list functions choose a WHERE and
 * ORDER BY tail and pass it to query_notes, which locks, prepares, binds and serialises. The two
 * deletions take the lock themselves and emit their event while still holding it. Cleanup gets its
 * time limit from cleanup_cutoff, where no value means that nothing may be deleted.
 */
#include "notes/note_queries.hpp"

#include "notes/note_events.hpp"

namespace vrix::notes {

namespace {

constexpr std::int64_t kDayMillis = 86'400'000;

// `rest` becomes part of the SQL text, so it must be a fixed string; values from callers go
// through args as bound parameters.
template <class... A>
Result<json::Text> query_notes(NotesDb& notes, std::string_view rest, const A&... args) {
  auto db = VRIX_TRY(notes.lock());
  auto st = VRIX_TRY(db->prepare(std::string(kSelectNotes) + " " + std::string(rest), args...));
  return rows_to_json(st);
}

}  // namespace

Result<json::Text> list_notes(NotesDb& notes) { return query_notes(notes, "ORDER BY createdAt DESC"); }

Result<json::Text> list_notes_of_type(NotesDb& notes, std::string_view note_type) {
  if (note_type == "manual") return query_notes(notes, "WHERE noteType = 'manual' ORDER BY createdAt DESC");
  // Any type but "manual" lands here, so an unknown one lists the automatic notes, while
  // filter_notes would match it literally.
  return query_notes(notes, "WHERE noteType = 'automatic' ORDER BY createdAt DESC");
}

Result<json::Text> search_notes(NotesDb& notes, std::string_view query) {
  // SQLite's LIKE ends its pattern at a NUL: "%\0%" would match every note.
  if (query.find('\0') != std::string_view::npos) return fail(std::string(kSearchNulText));
  // A search for "plan" binds "%plan%" once for all three columns; an empty search gives "%%",
  // which matches any text.
  std::string pattern = "%" + std::string(query) + "%";
  return query_notes(notes,
                     "WHERE title LIKE ?1 OR content LIKE ?1 OR transcript LIKE ?1 ORDER BY createdAt DESC",
                     pattern);
}

Result<json::Text> filter_notes(NotesDb& notes, const std::optional<std::string>& note_type,
                                const std::optional<std::string>& status) {
  if (note_type && status)
    return query_notes(notes, "WHERE noteType = ?1 AND status = ?2 ORDER BY createdAt DESC", *note_type, *status);
  if (note_type) return query_notes(notes, "WHERE noteType = ?1 ORDER BY createdAt DESC", *note_type);
  if (status) return query_notes(notes, "WHERE status = ?1 ORDER BY createdAt DESC", *status);
  return query_notes(notes, "ORDER BY createdAt DESC");
}

Result<void> clear_all_notes(NotesDb& notes, shell::Application& app) {
  auto db = VRIX_TRY(notes.lock());
  VRIX_TRY(db->exec("DELETE FROM notes"));
  app.events().emit(kNotesClearedEvent(Written<NotesCleared>{json::Text::raw("{}")}));
  return {};
}

std::optional<std::int64_t> cleanup_cutoff(std::int64_t now, std::int64_t days) {
  // Unchecked, a large count wraps: 213,503,982,335 days come out as a span of minus a few days
  // and put the cutoff in the future, which would delete every automatic note.
  std::int64_t span = 0;
  std::int64_t cutoff = 0;
  // 106,751,991,167 days is the largest count whose span still fits; one more returns nothing.
  if (__builtin_mul_overflow(days, kDayMillis, &span)) return std::nullopt;
  if (__builtin_sub_overflow(now, span, &cutoff)) return std::nullopt;
  return cutoff;
}

Result<std::int64_t> cleanup_old_notes(NotesDb& notes, shell::Application& app, std::int64_t days) {
  auto db = VRIX_TRY(notes.lock());
  auto now = VRIX_TRY(notes.now_millis());
  // Tested after the lock and the clock, so their failures are reported even for zero days.
  if (days <= 0) return 0;
  auto cutoff = cleanup_cutoff(now, days);
  if (!cutoff) return 0;
  // A note created exactly at the cutoff stays. COALESCE makes a null favorite count as not
  // favourite.
  auto st = VRIX_TRY(db->prepare(
      "DELETE FROM notes WHERE createdAt < ?1 AND noteType = 'automatic' AND COALESCE(favorite, 0) = 0", *cutoff));
  VRIX_TRY(st.run());
  // Read under the same lock, before another statement can replace the count.
  std::int64_t count = db->changes();
  if (count > 0) {
    app.events().emit(kNotesCleanupEvent(CleanupCount{count}));
  }
  return count;
}

}  // namespace vrix::notes
