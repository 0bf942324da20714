/*
 * Sets up the résumé database and runs the statements on its three tables. A document write opens
 * a transaction, runs its statement, calls `documents_changed` to raise the revision and delete
 * the summary, and commits last. A failure before the commit undoes the table changes together,
 * but not the raised revision, which is only in memory. Reads copy rows into plain structs that
 * outlive the statement and the lock. `prepare_resume_db` has to run first, since the other
 * functions expect its tables and the `thumbnail` column.
 */
#include "notes/resume/resume_db.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/base64.hpp"

namespace vrix::notes {

namespace {

// The CHECK allows one row at most, which the upsert in `store_resume` builds on. The thumbnail
// column is added separately, to a new table as well as an old one.
constexpr std::string_view kCreateResume =
    "CREATE TABLE IF NOT EXISTS resume ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), "
    "fileName TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "updatedAt INTEGER NOT NULL)";

constexpr std::string_view kAddThumbnail = "ALTER TABLE resume ADD COLUMN thumbnail BLOB";

// AUTOINCREMENT keeps SQLite from reusing ids: after attachment 3 is removed the next one is 4, so
// an old id cannot come to mean a newer file.
constexpr std::string_view kCreateContextTables =
    "CREATE TABLE IF NOT EXISTS context_attachments ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "fileName TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "updatedAt INTEGER NOT NULL, "
    "thumbnail BLOB);"
    "CREATE TABLE IF NOT EXISTS context_summary ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), "
    "content TEXT NOT NULL, "
    "updatedAt INTEGER NOT NULL);";

constexpr std::string_view kClearSummary = "DELETE FROM context_summary WHERE id = 1";

// The fixed id 1 turns every store after the first into an update of the same row.
constexpr std::string_view kStoreSummary =
    "INSERT INTO context_summary (id, content, updatedAt) VALUES (1, ?1, ?2)\n"
    "ON CONFLICT(id) DO UPDATE SET content = excluded.content, updatedAt = excluded.updatedAt";

std::string_view type_name(sqlite::Type t) {
  switch (t) {
    case sqlite::Type::integer: return "an integer";
    case sqlite::Type::real: return "a real";
    case sqlite::Type::text: return "a text";
    case sqlite::Type::blob: return "a blob";
    case sqlite::Type::null: return "NULL";
  }
  return "an unknown value";
}

// A thumbnail column: the bytes of a BLOB, none for NULL; any other storage type fails the query.
Result<std::optional<std::string>> thumbnail_column(const sqlite::Statement& row, int col) {
  switch (row.column_type(col)) {
    case sqlite::Type::null: return std::optional<std::string>();
    // The column is known to hold a BLOB here, so a missing value means empty bytes, not an absent
    // thumbnail.
    case sqlite::Type::blob: return row.column_blob(col).value_or(std::string());
    // Text in column 2, for example, gives "invalid column type at index 2 (thumbnail): a text
    // where a blob or NULL was expected".
    default:
      return fail(fmt::format("invalid column type at index {} (thumbnail): {} where a blob or NULL was expected", col,
                              type_name(row.column_type(col))));
  }
}

std::string text_column(const sqlite::Statement& row, int col) { return row.column_text(col).value_or(std::string()); }

// `param`, when given, is bound to ?1; the SQL must have that placeholder exactly when a value is
// passed.
Result<void> run(sqlite::Connection& db, std::string_view sql, std::optional<std::int64_t> param = std::nullopt) {
  auto st = VRIX_TRY(db.prepare(sql));
  if (param)
    VRIX_TRY(st.bind(1, *param));
  return st.run();
}

// One removal and the summary clear together.
Result<void> remove_document(ResumeStore& store, std::string_view sql, std::optional<std::int64_t> param) {
  auto tx = VRIX_TRY(sqlite::Transaction::begin(store.db));
  VRIX_TRY(run(store.db, sql, param));
  // Runs even if the DELETE matched no row, so removing an unknown id succeeds and still drops the
  // summary.
  VRIX_TRY(documents_changed(store));
  return tx.commit();
}

}  // namespace

Result<void> prepare_resume_db(sqlite::Connection& db) {
  // Must come before the transaction, because SQLite cannot switch to WAL inside one.
  VRIX_TRY(db.exec("PRAGMA journal_mode = 'WAL'"));
  // One transaction: a file these steps do not fit is left as it was, not half changed.
  auto transaction = VRIX_TRY(sqlite::Transaction::begin(db));
  VRIX_TRY(db.exec(kCreateResume));
  // SQLite refuses to add a column that already exists, so the present columns are checked first.
  // This keeps the function repeatable at each start.
  auto columns = VRIX_TRY(db.column_names("resume"));
  if (std::find(columns.begin(), columns.end(), "thumbnail") == columns.end())
    VRIX_TRY(db.exec(kAddThumbnail));
  VRIX_TRY(db.exec(kCreateContextTables));
  // Comes after the context tables, since the migration deletes from `context_summary`. The
  // version number is part of the same transaction and is rolled back with the rest.
  VRIX_TRY(migrate_resume_db(db));
  return transaction.commit();
}

Result<void> migrate_resume_db(sqlite::Connection& db) {
  auto version = VRIX_TRY(db.query_int("PRAGMA user_version"));
  // A missing value counts as 0. Any version from 1 up returns here, so later starts keep their
  // summary.
  if (version.value_or(0) > 0) return {};
  VRIX_TRY(clear_context_summary(db));
  return db.exec("PRAGMA user_version = 1");
}

Result<void> clear_context_summary(sqlite::Connection& db) { return db.exec(kClearSummary); }

Result<void> documents_changed(ResumeStore& store) {
  // Raised first: even a change that fails half-way must keep an earlier request from storing.
  ++store.documents_revision;
  return clear_context_summary(store.db);
}

// The bytes 89 50 4E that open a PNG become "iVBO" after the prefix. A present but empty string
// still gives a URL, with nothing after the comma.
std::optional<std::string> thumbnail_data_url(const std::optional<std::string>& png) {
  if (!png) return std::nullopt;
  return "data:image/png;base64," + base64::encode(*png);
}

Result<ContextDocuments> read_context_documents(sqlite::Connection& db) {
  ContextDocuments docs;
  {
    // The block ends this statement before the attachments are read.
    auto st = VRIX_TRY(db.prepare("SELECT content FROM resume WHERE id = 1"));
    auto row = VRIX_TRY(st.step());
    // A row with empty content gives an empty string, which stays distinct from having no résumé.
    if (row) docs.resume = text_column(st, 0);
  }
  auto st = VRIX_TRY(db.prepare("SELECT fileName, content FROM context_attachments ORDER BY id ASC"));
  for (;;) {
    auto row = VRIX_TRY(st.step());
    if (!row) break;
    docs.attachments.push_back(DocumentText{text_column(st, 0), text_column(st, 1)});
  }
  return docs;
}

Result<std::optional<std::string>> read_context_summary(sqlite::Connection& db) {
  auto st = VRIX_TRY(db.prepare("SELECT content FROM context_summary WHERE id = 1"));
  auto row = VRIX_TRY(st.step());
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(text_column(st, 0));
}

// Does not look at `documents_revision`; the caller has to compare it before storing, under the
// same lock.
Result<void> store_context_summary(sqlite::Connection& db, std::string_view summary, std::int64_t updated_at) {
  auto st = VRIX_TRY(db.prepare(kStoreSummary));
  VRIX_TRY(st.bind(1, summary));
  VRIX_TRY(st.bind(2, updated_at));
  return st.run();
}

std::int64_t summary_time(const Clock& clock) {
  auto since = clock.wall_now().time_since_epoch();
  // Checked before the cast, which rounds toward zero. From the epoch on, 1,999,999 microseconds
  // give 1,999 milliseconds.
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

json::Record to_json(const ResumeStatus& status) { return record_to_json(status); }

json::Record to_json(const Attachment& attachment) { return record_to_json(attachment); }

Result<std::optional<ResumeStatus>> read_resume_status(sqlite::Connection& db) {
  auto st = VRIX_TRY(db.prepare("SELECT fileName, updatedAt, thumbnail FROM resume WHERE id = 1"));
  auto row = VRIX_TRY(st.step());
  if (!row) return std::optional<ResumeStatus>();
  // Result columns count from 0, so the third one is 2, whereas bound parameters count from 1.
  auto thumbnail = VRIX_TRY(thumbnail_column(st, 2));
  return std::optional<ResumeStatus>(ResumeStatus{text_column(st, 0), st.column_int(1), thumbnail_data_url(thumbnail)});
}

Result<std::vector<Attachment>> read_attachments(sqlite::Connection& db) {
  auto st = VRIX_TRY(db.prepare("SELECT id, fileName, updatedAt, thumbnail FROM context_attachments ORDER BY id ASC"));
  std::vector<Attachment> out;
  for (;;) {
    auto row = VRIX_TRY(st.step());
    if (!row) break;
    // One thumbnail of the wrong type fails the whole list rather than dropping its row.
    auto thumbnail = VRIX_TRY(thumbnail_column(st, 3));
    out.push_back(Attachment{st.column_int(0), text_column(st, 1), st.column_int(2), thumbnail_data_url(thumbnail)});
  }
  return out;
}

namespace {

// Both INSERT statements must keep ?1 to ?4 in this order; the résumé's id is a literal so that
// the numbering matches.
Result<void> bind_document(sqlite::Statement& st, const ExtractedDocument& document) {
  VRIX_TRY(st.bind(1, std::string_view(document.file_name)));
  VRIX_TRY(st.bind(2, std::string_view(document.content)));
  VRIX_TRY(st.bind(3, document.updated_at));
  if (document.thumbnail) return st.bind_blob(4, *document.thumbnail);
  // An explicit NULL lets a résumé without a thumbnail replace one that had it, so the old picture
  // does not stay.
  return st.bind_null(4);
}

}  // namespace

Result<void> store_resume(ResumeStore& store, const ExtractedDocument& document) {
  auto tx = VRIX_TRY(sqlite::Transaction::begin(store.db));
  auto st = VRIX_TRY(store.db.prepare(
      "INSERT INTO resume (id, fileName, content, updatedAt, thumbnail) VALUES (1, ?1, ?2, ?3, ?4)\n"
      "ON CONFLICT(id) DO UPDATE SET fileName = excluded.fileName, content = excluded.content, "
      "updatedAt = excluded.updatedAt, thumbnail = excluded.thumbnail"));
  VRIX_TRY(bind_document(st, document));
  VRIX_TRY(st.run());
  // Inside the transaction, so the new text is never committed beside a summary of the old one.
  VRIX_TRY(documents_changed(store));
  return tx.commit();
}

Result<std::int64_t> insert_attachment(ResumeStore& store, const ExtractedDocument& document) {
  auto tx = VRIX_TRY(sqlite::Transaction::begin(store.db));
  auto st = VRIX_TRY(store.db.prepare(
      "INSERT INTO context_attachments (fileName, content, updatedAt, thumbnail) VALUES (?1, ?2, ?3, ?4)"));
  VRIX_TRY(bind_document(st, document));
  VRIX_TRY(st.run());
  // Read before the summary clear, whose statement could change what the connection reports.
  const std::int64_t id = store.db.last_insert_rowid();
  VRIX_TRY(documents_changed(store));
  // The id is handed out only once the commit has succeeded, so a caller never gets the id of a
  // row that was rolled back.
  VRIX_TRY(tx.commit());
  return id;
}

Result<void> remove_resume(ResumeStore& store) {
  return remove_document(store, "DELETE FROM resume WHERE id = 1", std::nullopt);
}

Result<void> remove_attachment(ResumeStore& store, std::int64_t attachment_id) {
  return remove_document(store, "DELETE FROM context_attachments WHERE id = ?1", attachment_id);
}

}  // namespace vrix::notes
