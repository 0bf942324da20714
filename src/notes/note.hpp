#pragma once
// The note record as the commands answer it and the events carry it, and how rows of notes.db
// become notes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/sqlite.hpp"
#include "record_fields.hpp"

namespace vrix::notes {

struct Note {
  std::string id;
  std::string title;
  std::string content;  // HTML, stored unchanged
  std::optional<std::string> tags;
  std::string noteType;  // "manual" or "automatic" (any text is kept)
  std::string status;    // "ready", "generating" or "error"
  std::optional<std::string> transcript;
  std::optional<std::int64_t> duration;  // seconds
  std::int64_t createdAt = 0;            // milliseconds since the Unix epoch
  std::int64_t updatedAt = 0;
  bool favorite = false;
  bool archived = false;
  std::optional<std::string> color;
  std::optional<std::string> typeLabel;
  std::optional<std::string> folderId;
  std::optional<std::string> qa;

  // All 16 members in column order, null for an absent value.
  static constexpr std::string_view page_name = "Note";
  static constexpr auto fields = std::tuple{
      field("id", &Note::id),
      field("title", &Note::title),
      field("content", &Note::content),
      field("tags", &Note::tags),
      field("noteType", &Note::noteType),
      field("status", &Note::status),
      field("transcript", &Note::transcript),
      field("duration", &Note::duration),
      field("createdAt", &Note::createdAt),
      field("updatedAt", &Note::updatedAt),
      field("favorite", &Note::favorite),
      field("archived", &Note::archived),
      field("color", &Note::color),
      field("typeLabel", &Note::typeLabel),
      field("folderId", &Note::folderId),
      field("qa", &Note::qa),
  };
};

// The 16 note columns in the order every note query selects them.
inline constexpr std::string_view kSelectNotes =
    "SELECT id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt, favorite, "
    "archived, color, typeLabel, folderId, qa FROM notes";

// The JSON object of a note, as its table writes it.
inline json::Text note_to_json(const Note& note) { return record_text(note); }

// The current row of a 16-column note query. The storage types are strict: a value of another type
// (a REAL in duration, a BLOB or NULL in title) fails with a text naming the column.
Result<Note> row_to_note(const sqlite::Statement& row);

// Steps `query` (prepared and bound) to its end and reads every row; the first row that cannot be
// read fails the whole call, so no partial list is ever returned.
Result<std::vector<Note>> rows_to_notes(sqlite::Statement& query);

// The same as one JSON array of note objects, written as the rows come: the list commands' answer.
Result<json::Text> rows_to_json(sqlite::Statement& query);

// Every note, newest first.
Result<std::vector<Note>> collect_all_notes(sqlite::Connection& db);

// The text of a column whose value has the wrong storage type.
std::string invalid_column_type(const sqlite::Statement& row, int col);

}  // namespace vrix::notes
