#pragma once
// A thin RAII layer over the sqlite3 C API: one connection, prepared statements with numbered
// parameters (?1, ?2, …), and SQLite's own error texts as the failure side of every call.
//
// Threads: a connection is used by one thread at a time (its owner's lock says which); every call
// that runs a statement blocks on the database file, and a write waits for the disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vrix::sqlite {

class Statement;

// The codes of SQLite's failures are "sqlite_" and its primary result code in lower case
// ("sqlite_busy", "sqlite_constraint", …; "sqlite_error" for the rest); the text is SQLite's own.
inline constexpr std::string_view kNotADatabase = "sqlite_notadb";
inline constexpr std::string_view kCorrupt = "sqlite_corrupt";

// SQL value kinds as SQLite reports them.
enum class Type { integer, real, text, blob, null };

class Connection {
 public:
  // Read-write, created when missing, URI names allowed, no SQLite connection mutex (the owner
  // serialises access), extended result codes on, busy timeout 5,000 ms.
  static Result<Connection> open(const std::filesystem::path& path);

  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements separated by ";" (no results).
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Prepares `sql` and binds `args` as ?1, ?2, … (see Statement::bind_all).
  template <class... A>
  Result<Statement> prepare(std::string_view sql, const A&... args);

  // The first column of the first row of `sql`, as an integer or a text (nothing when no row).
  Result<std::optional<std::int64_t>> query_int(std::string_view sql);
  Result<std::optional<std::string>> query_text(std::string_view sql);

  // The names of a table's columns in declaration order ("PRAGMA table_info").
  Result<std::vector<std::string>> column_names(std::string_view table);

  // False inside an open transaction.
  bool autocommit() const;

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  std::string error_message() const;

  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A transaction that rolls back unless it is committed: leaving its scope on an error path (or by
// an exception) undoes every statement run since `begin`.
class Transaction {
 public:
  // deferred takes the write lock at the first write; immediate takes it at once.
  enum class Mode { deferred, immediate };

  static Result<Transaction> begin(Connection& db, Mode mode = Mode::immediate);

  Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // COMMIT; on failure the transaction is rolled back when it is left.
  Result<void> commit();

 private:
  explicit Transaction(Connection* db) : db_(db) {}
  Connection* db_;
};

class Statement {
 public:
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds parameter `index` (1-based, as in ?1).
  Result<void> bind(int index, std::int64_t v);
  Result<void> bind(int index, double v);
  Result<void> bind(int index, std::string_view v);
  Result<void> bind_blob(int index, std::string_view bytes);
  Result<void> bind_null(int index);
  // Binds `args` as ?1, ?2, … in order: integers, texts, or optionals of them (none binds NULL).
  template <class... A>
  Result<void> bind_all(const A&... args) {
    Result<void> bound;
    int index = 0;
    ((bound = bound ? bind_value(++index, args) : bound), ...);
    return bound;
  }

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Result<void> run();
  Result<void> reset();

  int column_count() const;
  // The name of a result column as the query gives it.
  std::string column_name(int col) const;
  Type column_type(int col) const;
  std::int64_t column_int(int col) const;
  double column_double(int col) const;
  // Nothing for NULL.
  std::optional<std::string> column_text(int col) const;
  // The text of a column without a copy ("" for NULL); valid until the next step or reset.
  std::string_view column_view(int col) const;
  std::optional<std::string> column_blob(int col) const;

 private:
  friend class Connection;
  template <class T>
  Result<void> bind_value(int index, const std::optional<T>& v) {
    return v ? bind_value(index, *v) : bind_null(index);
  }
  template <class T>
    requires std::is_integral_v<T>
  Result<void> bind_value(int index, T v) {
    return bind(index, static_cast<std::int64_t>(v));
  }
  Result<void> bind_value(int index, std::string_view v) { return bind(index, v); }
  Result<void> bind_value(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Result<void> bind_value(int index, const char* v) { return bind(index, std::string_view(v)); }

  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<void> check(int rc);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

template <class... A>
Result<Statement> Connection::prepare(std::string_view sql, const A&... args) {
  auto st = VRIX_TRY(prepare(sql));
  VRIX_TRY(st.bind_all(args...));
  return st;
}

}  // namespace vrix::sqlite
