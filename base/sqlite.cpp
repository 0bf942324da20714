/*
 * Runs SQL on a SQLite database through move-only owners of the C handles, and turns SQLite's
 * result codes into Error values. A Connection is opened first and prepares each Statement; the
 * statement is bound, stepped, and its columns read while the last step returned true. Statements
 * borrow the connection's handle to fetch failure messages. A Transaction works through
 * Connection::exec and keeps a pointer to the Connection object itself, so that object must stay
 * in place until the transaction has ended.
 */
#include "base/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace vrix::sqlite {

namespace {

// SQLite keeps one message per connection, so it must be read before another call on that
// connection replaces it.
std::string message_of(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// SQLite's primary result code (extended codes are on, so the low byte) as a code of ours.
std::string code_of(int rc) {
  // The mask drops the extended part: a unique violation, 2067 (0x813), becomes 0x13 = 19,
  // SQLITE_CONSTRAINT, and so "sqlite_constraint". The finer cause survives only in the text.
  switch (rc & 0xff) {
    case SQLITE_BUSY: return "sqlite_busy";
    case SQLITE_LOCKED: return "sqlite_locked";
    case SQLITE_NOMEM: return "sqlite_nomem";
    case SQLITE_READONLY: return "sqlite_readonly";
    case SQLITE_IOERR: return "sqlite_ioerr";
    case SQLITE_CORRUPT: return std::string(kCorrupt);
    case SQLITE_FULL: return "sqlite_full";
    case SQLITE_CANTOPEN: return "sqlite_cantopen";
    case SQLITE_CONSTRAINT: return "sqlite_constraint";
    case SQLITE_MISMATCH: return "sqlite_mismatch";
    case SQLITE_RANGE: return "sqlite_range";
    case SQLITE_NOTADB: return std::string(kNotADatabase);
    default: return "sqlite_error";
  }
}

Error error_of(sqlite3* db, int rc) { return Error(code_of(rc), message_of(db)); }

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. Its message is copied first because closing the
    // handle frees it, and the close is needed even on this path.
    std::string text = db ? message_of(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(code_of(rc), std::move(text));
  }
  sqlite3_extended_result_codes(db, 1);
  // A statement that meets a lock retries for up to this long, so "sqlite_busy" normally reaches
  // the caller only after the wait.
  sqlite3_busy_timeout(db, 5000);
  return Connection(db);
}

Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  // With statements still unfinalized, close_v2 defers the real close until the last of them is
  // finalized.
  if (db_) sqlite3_close_v2(db_);
}

Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a view does not promise.
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The message is allocated by SQLite, so it is copied before sqlite3_free; freeing null does
    // nothing. Statements that ran before the failing one are not undone here.
    std::string message = err ? err : message_of(db_);
    sqlite3_free(err);
    return fail(code_of(rc), std::move(message));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the view needs no terminator. Only the first statement in `sql` is
  // compiled.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_of(db_, rc));
  }
  return Statement(db_, stmt);
}

Result<std::optional<std::int64_t>> Connection::query_int(std::string_view sql) {
  auto st = VRIX_TRY(prepare(sql));
  auto row = VRIX_TRY(st.step());
  // No row and a NULL column differ here: MAX over an empty table still gives one row, and its
  // NULL reads as 0.
  if (!row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{st.column_int(0)};
}

Result<std::optional<std::string>> Connection::query_text(std::string_view sql) {
  auto st = VRIX_TRY(prepare(sql));
  auto row = VRIX_TRY(st.step());
  // Here no row and a NULL column both come back as nothing.
  if (!row) return std::optional<std::string>{};
  return st.column_text(0);
}

Result<std::vector<std::string>> Connection::column_names(std::string_view table) {
  auto st = VRIX_TRY(prepare("PRAGMA table_info(" + std::string(table) + ")"));
  std::vector<std::string> names;
  for (;;) {
    auto row = VRIX_TRY(st.step());
    if (!row) break;
    // Column 1 of table_info is the name. Ruling out NULL first is what allows the dereference
    // below. An unknown table gives no rows, hence an empty list.
    if (st.column_type(1) != Type::text) return fail("a column name of table " + std::string(table) + " is not a text");
    names.push_back(*st.column_text(1));
  }
  return names;
}

bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::string Connection::error_message() const { return message_of(db_); }

Statement::Statement(Statement&& o) noexcept : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<void> Statement::check(int rc) {
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return {};
}

Result<void> Statement::bind(int index, std::int64_t v) { return check(sqlite3_bind_int64(stmt_, index, v)); }
Result<void> Statement::bind(int index, double v) { return check(sqlite3_bind_double(stmt_, index, v)); }
Result<void> Statement::bind(int index, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
  // away before the step.
  return check(sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Result<void> Statement::bind_blob(int index, std::string_view bytes) {
  return check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}
Result<void> Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_of(db_, rc));
}

Result<void> Statement::run() {
  for (;;) {
    // Stepping on until done lets a statement that returns rows finish its work; a failed step
    // returns from here.
    auto r = VRIX_TRY(step());
    if (!r) return {};
  }
}

Result<void> Statement::reset() {
  // sqlite3_reset repeats the error of the last step, which step() has already reported, so its
  // result is dropped. Clearing then leaves every parameter NULL until it is bound again.
  sqlite3_reset(stmt_);
  return check(sqlite3_clear_bindings(stmt_));
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? n : "";
}

Type Statement::column_type(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return Type::integer;
    case SQLITE_FLOAT: return Type::real;
    case SQLITE_TEXT: return Type::text;
    case SQLITE_BLOB: return Type::blob;
    default: return Type::null;
  }
}

std::int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::optional<std::string> Statement::column_text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return std::nullopt;
  // The size is asked for after the text, since fetching the text may convert the value and change
  // its length. Using the size keeps embedded zero bytes.
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::string_view Statement::column_view(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::column_blob(int col) const {
  // A zero-length blob also gives a null pointer, so the type is what separates NULL (nothing)
  // from an empty blob (an empty string).
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
  const void* p = sqlite3_column_blob(stmt_, col);
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  return std::string(p ? static_cast<const char*>(p) : "", n);
}

Result<Transaction> Transaction::begin(Connection& db, Mode mode) {
  // SQLite refuses BEGIN inside an open transaction, so these do not nest.
  VRIX_TRY(db.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(&db);
}

Result<void> Transaction::commit() {
  if (!db_) return fail("the transaction has already ended");
  auto r = db_->exec("COMMIT");
  // The pointer is cleared only on success: after a failed COMMIT the caller may try again, or
  // leave the rollback to the destructor.
  if (r) db_ = nullptr;
  return r;
}

// A committed or moved-from transaction holds null and does nothing here. A failed ROLLBACK is
// ignored, as a destructor has no way to return it.
Transaction::~Transaction() {
  // Only while SQLite still has the transaction open (a failed statement may already have ended it).
  if (db_ && !db_->autocommit()) (void)db_->exec("ROLLBACK");
}

}  // namespace vrix::sqlite
