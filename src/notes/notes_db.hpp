#pragma once
// notes.db: the notes and note folders, behind the shared state `NotesDb`. Its schema, the columns
// that later versions added and the start-up repair live here, beside the statements on its tables.
//
// The connection is used only under the `NotesDb` lock, from whatever thread a command or a note
// generation task runs on. A holder that fails inside poisons the lock for good. Opening and every
// statement block on the file; no lock is held across a network wait.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/clock.hpp"
#include "base/config.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "base/sqlite.hpp"

namespace vrix::notes {

inline constexpr std::string_view kNotesDbFile = "notes.db";

// What a clock that reads before the Unix epoch answers.
inline constexpr std::string_view kClockBeforeEpoch = "second time provided was later than self";

class NotesDb {
 public:
  explicit NotesDb(sqlite::Connection connection, std::shared_ptr<const Clock> clock = Clock::system())
      : db_(std::move(connection)), clock_(std::move(clock)) {}

  // The connection's lock, or the poisoned-lock text.
  auto lock() { return db_.lock(); }

  std::shared_ptr<const Clock> clock() const {
    std::lock_guard l(clock_mutex_);
    return clock_;
  }
  void use_clock(std::shared_ptr<const Clock> clock) {
    std::lock_guard l(clock_mutex_);
    clock_ = std::move(clock);
  }

  // Now in milliseconds since the Unix epoch (whole seconds × 1000 + nanoseconds ÷ 1,000,000), or
  // kClockBeforeEpoch. An operation reads it once and writes that one value wherever it needs a time.
  Result<std::int64_t> now_millis() const;

 private:
  Guarded<sqlite::Connection> db_;
  mutable std::mutex clock_mutex_;
  std::shared_ptr<const Clock> clock_;
};

// The schema steps on an open connection, in this order, the first failure ending them: WAL, the
// notes table with its first ten columns, the six added columns that the file lacks, the folders
// table, then automatic notes left "generating" by the previous run become "error".
Result<void> prepare_notes_db(sqlite::Connection& db);

// Opens notes.db in the data directory of `identifier` and prepares it.
Result<std::shared_ptr<NotesDb>> open_notes_db(const Config& config, std::string_view identifier);

}  // namespace vrix::notes
