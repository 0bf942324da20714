// The note lists on a notes.db of 100,000 notes: search_notes and get_notes through the dispatcher,
// beside the same statement in a bare sqlite3 loop on a second connection and get_notes beside the
// sqlite3 shell's JSON output of the file. Run the release build; report the medians.
//
//   notes_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "dispatcher.hpp"
#include "notes/note.hpp"
#include "notes/notes_db.hpp"
#include "test_app.hpp"

namespace {

using vrix::test::TestApp;

// `fill` spaces the rare notes by a tenth of this count, so it must stay above 79 for the
// remainder 7 to occur, and a multiple of 10 for exactly ten of them.
constexpr int kNotes = 100'000;
constexpr const char* kRareWord = "quixotically";
// ?1 is one parameter used three times, so a single bind serves all three columns. The pattern
// starts with a wildcard, so SQLite has to scan the rows. The comparison holds only while this
// matches the statement behind `search_notes`.
constexpr const char* kSearch = "WHERE title LIKE ?1 OR content LIKE ?1 OR transcript LIKE ?1 ORDER BY createdAt DESC";

// A small deterministic generator, so every run measures the same file.
struct Words {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const char* next() {
    static const char* kWords[] = {"meeting", "project", "answer",  "question", "design",  "review",
                                   "client",  "budget",  "roadmap", "hiring",   "feature", "release",
                                   "summary", "action",  "item",    "follow",   "team",    "call"};
    // Unsigned arithmetic wraps modulo 2^64, so overflow here is defined and part of the
    // generator.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat after short cycles, so the index comes from the
    // upper 31 bits.
    return kWords[(state >> 33) % (sizeof kWords / sizeof *kWords)];
  }
  // Whole words are added until the length is reached, so the result can overshoot: with words of
  // at most 8 letters, `text(30)` gives 30 to 38 bytes.
  std::string text(std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) {
      if (!s.empty()) s += ' ';
      s += next();
    }
    return s;
  }
};

void must(const vrix::Result<void>& r) {
  if (!r) throw std::runtime_error(r.error().text);
}

// 100,000 notes: titles of about 30 characters, HTML contents of about 200 bytes, one in ten
// automatic with a transcript of about 600 bytes, ten holding the rare word.
void fill(vrix::sqlite::Connection& db) {
  Words w;
  // One transaction covers all the inserts; without it each row would be a commit of its own.
  auto tx = vrix::sqlite::Transaction::begin(db);
  if (!tx) throw std::runtime_error(tx.error().text);
  auto insert = db.prepare(
      "INSERT INTO notes (id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 'ready', ?6, ?7, ?8, ?8)");
  if (!insert) throw std::runtime_error(insert.error().text);
  for (int i = 0; i < kNotes; ++i) {
    bool automatic = i % 10 == 0;
    // True for i = 7, 10007, ... 90007. None of these is a multiple of 10, so a rare note is never
    // automatic and has the word in its content only.
    bool rare = i % (kNotes / 10) == 7;
    std::string title = w.text(30);
    std::string content = "<p>" + w.text(90) + "</p><ul><li><b>" + w.text(40) + "</b></li><li>" + w.text(40) +
                          (rare ? std::string(" ") + kRareWord : std::string()) + "</li></ul>";
    std::optional<std::string> transcript;
    if (automatic) transcript = w.text(600);
    // The id takes 36 characters and a terminator. For i = 10 it is
    // 0000000a-0000-4000-8000-000000000046; the first group alone keeps the ids unique.
    char id[40];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(i), static_cast<unsigned>(i) * 7u);
    std::optional<std::int64_t> duration;
    if (automatic) duration = 600 + i % 1200;
    // Widened before multiplying, because 99,999 * 60,000 does not fit in 32 bits. The values are
    // all distinct, so the newest-first order has no ties.
    std::int64_t created = 1'700'000'000'000 + static_cast<std::int64_t>(i) * 60'000;
    must(insert->bind_all(std::string(id), title, content, std::string("work,notes"),
                          std::string(automatic ? "automatic" : "manual"), transcript, duration, created));
    must(insert->run());
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    must(insert->reset());
  }
  must(tx->commit());
  // In WAL mode this moves the rows into the main file and empties the log, so reads need not go
  // through it. It must follow the commit, since a checkpoint cannot run inside the write
  // transaction.
  must(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
}

class NotesFile {
 public:
  // Built on the first call and shared by all benchmarks of the process. The loops call it before
  // they start timing, so the fill is not measured.
  static NotesFile& get() {
    static NotesFile f;
    return f;
  }
  TestApp& app() { return *app_; }
  std::string path() const { return (app_->data_dir() / std::string(vrix::notes::kNotesDbFile)).string(); }

 private:
  NotesFile() : app_(std::make_unique<TestApp>()) {
    auto db = app_->app().state().get<vrix::notes::NotesDb>();
    auto c = db->lock();
    if (!c) throw std::runtime_error(c.error().text);
    fill(**c);
  }
  std::unique_ptr<TestApp> app_;
};

// One call through the dispatcher on the main thread, as a page's call runs; the answer's size.
void dispatch_loop(benchmark::State& state, const char* command, const std::string& args_json) {
  auto& f = NotesFile::get();
  auto handle = f.app().handle();
  auto args = *vrix::json::parse(args_json);
  std::size_t bytes = 0;
  // The whole timed loop runs inside one `on_main` call, so the hand-over to the main thread is
  // not paid per iteration.
  f.app().on_main([&] {
    for (auto _ : state) {
      vrix::shell::CommandCall call;
      call.name = command;
      call.arguments = args;
      call.window_label = "main";
      call.app = handle;
      // Reset for each call: an answer that has not arrived when `invoke_dispatcher` returns
      // counts as a failure.
      bool ok = false;
      call.answer = vrix::shell::AnswerChannel([&](vrix::shell::CommandAnswer a) {
        ok = a.ok;
        bytes = a.value.text.size();
      });
      vrix::invoke_dispatcher(call);
      if (!ok) state.SkipWithError("the command failed");
    }
  });
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The same statement on a second connection: prepare, bind, step, read the 16 columns.
void bare_loop(benchmark::State& state, const std::string& rest, const char* pattern) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(NotesFile::get().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open the file");
  const std::string sql = std::string(vrix::notes::kSelectNotes) + " " + rest;
  std::size_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    // SQLITE_STATIC makes no copy, so the pattern must outlive the statement. Null means the
    // statement has no parameter.
    if (pattern) sqlite3_bind_text(st, 1, pattern, -1, SQLITE_STATIC);
    rows = 0;
    std::size_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < 16; ++c) {
        // The type is asked first because reading as text may convert the value. A NULL column
        // gives a null pointer and adds nothing.
        if (sqlite3_column_type(st, c) == SQLITE_INTEGER) sum += static_cast<std::size_t>(sqlite3_column_int64(st, c));
        else if (const unsigned char* t = sqlite3_column_text(st, c)) sum += t[0] + static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      }
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows"] = static_cast<double>(rows);
  sqlite3_close(db);
}

const std::string kPattern = std::string("%") + kRareWord + "%";

void BM_SearchNotesDispatcher(benchmark::State& state) {
  dispatch_loop(state, "search_notes", std::string(R"({"query":")") + kRareWord + "\"}");
}
void BM_SearchNotesBareLoop(benchmark::State& state) { bare_loop(state, kSearch, kPattern.c_str()); }
void BM_GetNotesDispatcher(benchmark::State& state) { dispatch_loop(state, "get_notes", "{}"); }
void BM_GetNotesBareLoop(benchmark::State& state) { bare_loop(state, "ORDER BY createdAt DESC", nullptr); }

// The shell's JSON output of the same list, read through a pipe.
void BM_GetNotesSqliteShellJson(benchmark::State& state) {
  // The path and the SQL each stand in single quotes for the shell, so neither may contain one.
  const std::string command = "sqlite3 -json '" + NotesFile::get().path() + "' '" +
                              std::string(vrix::notes::kSelectNotes) + " ORDER BY createdAt DESC'";
  std::size_t bytes = 0;
  std::string buffer(1 << 20, '\0');
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
      state.SkipWithError("cannot start sqlite3");
      return;
    }
    bytes = 0;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), p)) bytes += n;
    // `popen` succeeds even when sqlite3 is missing, because it starts a shell; the failure shows
    // only in the exit status here.
    if (pclose(p) != 0 || bytes == 0) {
      state.SkipWithError("sqlite3 -json failed (is the sqlite3 shell installed?)");
      return;
    }
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// Wall time is used because this process's CPU time would leave out the work of the sqlite3 child.
BENCHMARK(BM_SearchNotesDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchNotesBareLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetNotesDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetNotesBareLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetNotesSqliteShellJson)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
