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
  return "Null";
}

// Reads the row's columns in order, remembering the first one of the wrong type.
class RowReader {
 public:
  explicit RowReader(const sqlite::Statement& row) : row_(row) {}

  std::string text() {
    auto v = optional_text();
    if (!v && !error_) fault(col_ - 1);
    return v ? std::move(*v) : std::string();
  }
  std::optional<std::string> optional_text() {
    int c = col_++;
    auto t = row_.column_type(c);
    if (t == sqlite::Type::null) return std::nullopt;
    if (t != sqlite::Type::text) {
      fault(c);
      return std::nullopt;
    }
    return row_.column_text(c);
  }
  std::int64_t integer() {
    auto v = optional_integer();
    if (!v && !error_) fault(col_ - 1);
    return v.value_or(0);
  }
  std::optional<std::int64_t> optional_integer() {
    int c = col_++;
    auto t = row_.column_type(c);
    if (t == sqlite::Type::null) return std::nullopt;
    if (t != sqlite::Type::integer) {
      fault(c);
      return std::nullopt;
    }
    return row_.column_int(c);
  }
  // Any non-zero integer is true.
  bool flag() { return integer() != 0; }

  const std::optional<std::string>& error() const { return error_; }

 private:
  void fault(int c) {
    if (!error_) error_ = invalid_column_type(row_, c);
  }
  const sqlite::Statement& row_;
  int col_ = 0;
  std::optional<std::string> error_;
};

void append_optional(std::string& out, const std::optional<std::string>& v) {
  if (v) json::append_string(out, *v);
  else out += "null";
}

}  // namespace

std::string invalid_column_type(const sqlite::Statement& row, int col) {
  return fmt::format("Invalid column type {} at index: {}, name: {}", type_name(row.column_type(col)), col,
                     row.column_name(col));
}

void append_note_json(std::string& out, const Note& n) {
  out += "{\"id\":";
  json::append_string(out, n.id);
  out += ",\"title\":";
  json::append_string(out, n.title);
  out += ",\"content\":";
  json::append_string(out, n.content);
  out += ",\"tags\":";
  append_optional(out, n.tags);
  out += ",\"noteType\":";
  json::append_string(out, n.noteType);
  out += ",\"status\":";
  json::append_string(out, n.status);
  out += ",\"transcript\":";
  append_optional(out, n.transcript);
  out += ",\"duration\":";
  if (n.duration) json::append_int(out, *n.duration);
  else out += "null";
  out += ",\"createdAt\":";
  json::append_int(out, n.createdAt);
  out += ",\"updatedAt\":";
  json::append_int(out, n.updatedAt);
  out += n.favorite ? ",\"favorite\":true" : ",\"favorite\":false";
  out += n.archived ? ",\"archived\":true" : ",\"archived\":false";
  out += ",\"color\":";
  append_optional(out, n.color);
  out += ",\"typeLabel\":";
  append_optional(out, n.typeLabel);
  out += ",\"folderId\":";
  append_optional(out, n.folderId);
  out += ",\"qa\":";
  append_optional(out, n.qa);
  out += '}';
}

json::Text note_to_json(const Note& note) {
  std::string out;
  append_note_json(out, note);
  return json::Text::raw(std::move(out));
}

json::Text notes_to_json(const std::vector<Note>& notes) {
  std::size_t size = 2;
  for (const auto& n : notes)
    size += 300 + n.id.size() + n.title.size() + n.content.size() + (n.transcript ? n.transcript->size() : 0) +
            (n.qa ? n.qa->size() : 0) + (n.tags ? n.tags->size() : 0);
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i) out += ',';
    append_note_json(out, notes[i]);
  }
  out += ']';
  return json::Text::raw(std::move(out));
}

Result<Note> row_to_note(const sqlite::Statement& row) {
  RowReader r(row);
  Note n;
  n.id = r.text();
  n.title = r.text();
  n.content = r.text();
  n.tags = r.optional_text();
  n.noteType = r.text();
  n.status = r.text();
  n.transcript = r.optional_text();
  n.duration = r.optional_integer();
  n.createdAt = r.integer();
  n.updatedAt = r.integer();
  n.favorite = r.flag();
  n.archived = r.flag();
  n.color = r.optional_text();
  n.typeLabel = r.optional_text();
  n.folderId = r.optional_text();
  n.qa = r.optional_text();
  if (r.error()) return fail(*r.error());
  return n;
}

Result<std::vector<Note>> rows_to_notes(sqlite::Statement& query) {
  std::vector<Note> notes;
  for (;;) {
    auto more = query.step();
    if (!more) return fail(more.error());
    if (!*more) return notes;
    auto note = row_to_note(query);
    if (!note) return fail(note.error());
    notes.push_back(std::move(*note));
  }
}

Result<std::vector<Note>> collect_all_notes(sqlite::Connection& db) {
  auto query = db.prepare(std::string(kSelectNotes) + " ORDER BY createdAt DESC");
  if (!query) return fail(query.error());
  return rows_to_notes(*query);
}

}  // namespace vrix::notes
