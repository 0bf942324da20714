/*
 * Converts rows of a 16-column note query into Note values or straight into JSON. A RowReader
 * walks the columns by position and keeps the first type error, which read_row turns into a failed
 * result. The list functions step their query, read each row this way and stop at the first
 * failure.
 */
#include "notes/note.hpp"

#include <fmt/format.h>

namespace vrix::notes {

namespace {

std::string_view type_name(sqlite::Type t) {
  switch (t) {
    case sqlite::Type::integer: return "Integer";
    case sqlite::Type::real: return "Real";
    case sqlite::Type::text: return "Text";
    case sqlite::Type::blob: return "Blob";
    case sqlite::Type::null: break;
  }
  // Reached for null, which leaves the switch by its break.
  return "Null";
}

// Reads the row's columns in order into existing values (reusing their storage), remembering the
// first one of the wrong type.
class RowReader {
 public:
  explicit RowReader(const sqlite::Statement& row) : row_(row) {}

  void text(std::string& out) {
    // The position advances even when the value is refused, so the later reads stay on their own
    // columns.
    int c = col_++;
    if (row_.column_type(c) != sqlite::Type::text) return fault(c);
    out.assign(row_.column_view(c));
  }
  void optional_text(std::optional<std::string>& out) {
    int c = col_++;
    auto t = row_.column_type(c);
    // The target may still hold the previous row's value, so a null must clear it.
    if (t == sqlite::Type::null) return out.reset();
    if (t != sqlite::Type::text) return fault(c);
    if (out) out->assign(row_.column_view(c));
    else out.emplace(row_.column_view(c));
  }
  void integer(std::int64_t& out) {
    int c = col_++;
    if (row_.column_type(c) != sqlite::Type::integer) return fault(c);
    out = row_.column_int(c);
  }
  void optional_integer(std::optional<std::int64_t>& out) {
    int c = col_++;
    auto t = row_.column_type(c);
    if (t == sqlite::Type::null) return out.reset();
    if (t != sqlite::Type::integer) return fault(c);
    out = row_.column_int(c);
  }
  // Any non-zero integer is true.
  void flag(bool& out) {
    std::int64_t v = 0;
    integer(v);
    // After a type fault v is still 0 and the flag becomes false; the recorded error then fails
    // the row.
    out = v != 0;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  void fault(int c) {
    // Later faults are dropped, so the error names the leftmost bad column.
    if (!error_) error_ = invalid_column_type(row_, c);
  }
  const sqlite::Statement& row_;
  int col_ = 0;
  std::optional<std::string> error_;
};

// Reads the current row into `n`, reusing its storage.
Result<void> read_row(const sqlite::Statement& row, Note& n) {
  RowReader r(row);
  // The calls must follow the column order of kSelectNotes, as no name is checked. A REAL in
  // duration, the eighth column, gives "Invalid column type Real at index: 7, name: duration".
  r.text(n.id);
  r.text(n.title);
  r.text(n.content);
  r.optional_text(n.tags);
  r.text(n.noteType);
  r.text(n.status);
  r.optional_text(n.transcript);
  r.optional_integer(n.duration);
  r.integer(n.createdAt);
  r.integer(n.updatedAt);
  r.flag(n.favorite);
  r.flag(n.archived);
  r.optional_text(n.color);
  r.optional_text(n.typeLabel);
  r.optional_text(n.folderId);
  r.optional_text(n.qa);
  // Checked once after all reads; on failure the note is partly overwritten and must not be used.
  if (r.error()) return fail(*r.error());
  return {};
}

}  // namespace

std::string invalid_column_type(const sqlite::Statement& row, int col) {
  return fmt::format("Invalid column type {} at index: {}, name: {}", type_name(row.column_type(col)), col,
                     row.column_name(col));
}

Result<Note> row_to_note(const sqlite::Statement& row) {
  Note n;
  VRIX_TRY(read_row(row, n));
  return n;
}

Result<json::Text> rows_to_json(sqlite::Statement& query) {
  // One note's storage serves every row; the text grows in place.
  Note n;
  std::string out = "[";
  for (bool first = true;; first = false) {
    auto more = VRIX_TRY(query.step());
    if (!more) break;
    VRIX_TRY(read_row(query, n));
    // The comma goes before each row but the first: no rows give [], two give [a,b].
    if (!first) out += ',';
    append_record(out, n);
  }
  out += ']';
  return json::Text::raw(std::move(out));
}

Result<std::vector<Note>> rows_to_notes(sqlite::Statement& query) {
  std::vector<Note> notes;
  for (;;) {
    auto more = VRIX_TRY(query.step());
    if (!more) return notes;
    auto note = VRIX_TRY(row_to_note(query));
    // Each row has its own Note here, as the vector keeps them all.
    notes.push_back(std::move(note));
  }
}

Result<std::vector<Note>> collect_all_notes(sqlite::Connection& db) {
  auto query = VRIX_TRY(db.prepare(std::string(kSelectNotes) + " ORDER BY createdAt DESC"));
  return rows_to_notes(query);
}

}  // namespace vrix::notes
