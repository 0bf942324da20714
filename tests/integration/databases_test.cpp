// The four databases as the setup step leaves them, on fresh and on older data directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/sqlite.hpp"
#include "databases.hpp"
#include "desktop/desktop_states.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;

// Tests seed files here before a start and read them after it, so this has to be the directory the
// application itself resolves under `root`. With another path the seeded files would go unseen,
// and the start would look like one on fresh data.
fs::path app_data(const fs::path& root) { return root / "data" / "app.vrix.desktop"; }

// Throws instead of asserting because a fatal gtest assertion cannot be used in a function that
// returns a value. The exception fails the calling test with SQLite's text.
sqlite::Connection open_file(const fs::path& p) {
  auto c = sqlite::Connection::open(p);
  if (!c) throw std::runtime_error(c.error().text);
  return std::move(*c);
}

// The fatal assertion leaves only this helper. The calling test goes on after a failed statement,
// so its later checks may fail as a consequence; the first reported failure is the one to read.
void exec(sqlite::Connection& c, std::string_view sql) {
  auto r = c.exec(sql);
  ASSERT_TRUE(r) << r.error() << " in " << sql;
}

std::string text_of(sqlite::Connection& c, std::string_view sql) { return c.query_text(sql).value().value_or("<none>"); }
std::int64_t int_of(sqlite::Connection& c, std::string_view sql) { return c.query_int(sql).value().value_or(-1); }

// The order matters, as the tests compare whole vectors. The first ten names are the columns
// `write_old_notes_db` creates, and the six from "favorite" on are those a migration appends, in
// that order. A new column belongs at the end, or the index 10 used below no longer splits the two
// groups.
const std::vector<std::string> kNoteColumns = {"id",       "title",    "content",  "tags",     "noteType", "status",
                                               "transcript", "duration", "createdAt", "updatedAt", "favorite", "archived",
                                               "color",    "typeLabel", "folderId", "qa"};

// The files are read through second connections while the application still runs, so this sees
// what has reached the disk and not the state of the held connections.
TEST(Databases, AFreshDataDirectoryGetsTheFourFilesWithTheirSchemas) {
  test::TestApp t;
  auto dir = app_data(t.root());
  for (auto f : {"notes.db", "resume.db", "conversations.db", "usage-outbox.db"}) EXPECT_TRUE(fs::exists(dir / f)) << f;

  auto notes = open_file(dir / "notes.db");
  EXPECT_EQ(notes.column_names("notes").value(), kNoteColumns);
  EXPECT_EQ(notes.column_names("folders").value(), (std::vector<std::string>{"id", "name", "createdAt", "updatedAt"}));

  auto resume = open_file(dir / "resume.db");
  EXPECT_EQ(resume.column_names("resume").value(),
            (std::vector<std::string>{"id", "fileName", "content", "updatedAt", "thumbnail"}));
  EXPECT_EQ(int_of(resume, "PRAGMA user_version"), 1);
  EXPECT_EQ(resume.column_names("context_attachments").value().size(), 5u);
  EXPECT_EQ(resume.column_names("context_summary").value().size(), 3u);

  auto conv = open_file(dir / "conversations.db");
  EXPECT_EQ(conv.column_names("conversation_messages").value().size(), 10u);
  // An index has no columns to list, so its presence is counted by name in the schema table: 1
  // when created, 0 when not.
  EXPECT_EQ(int_of(conv, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_conversation_messages_conv'"), 1);

  auto outbox = open_file(dir / "usage-outbox.db");
  EXPECT_EQ(outbox.column_names("listen_usage_outbox").value().size(), 10u);

  // Journal modes are stored in the files.
  EXPECT_EQ(text_of(notes, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(text_of(resume, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(text_of(conv, "PRAGMA journal_mode"), "wal");
  // "delete" is SQLite's default rollback journal, which a new connection reports for a file that
  // was never switched to WAL.
  EXPECT_EQ(text_of(outbox, "PRAGMA journal_mode"), "delete");
}

// These settings belong to a connection and not to the file. They have to be read through the
// connections kept in the application's state, since one from `open_file` would report its own
// defaults.
TEST(Databases, TheHeldConnectionsCarryTheirPerConnectionSettings) {
  test::TestApp t;
  auto conv = t.app().state().get<ConversationsDb>();
  ASSERT_TRUE(conv);
  // The guard stays held to the end of the test, so nothing that needs this same lock may be
  // called in between.
  auto c = conv->lock();
  ASSERT_TRUE(c);
  EXPECT_EQ(int_of((*c)->db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(int_of((*c)->db, "PRAGMA busy_timeout"), 5000);

  auto outbox = t.app().state().get<usage_outbox::UsageOutbox>();
  ASSERT_TRUE(outbox);
  auto o = outbox->lock();
  ASSERT_TRUE(o);
  EXPECT_EQ(int_of(**o, "PRAGMA synchronous"), 2);  // FULL

  // The cascade from a conversation to its messages works on the held connection.
  exec((*c)->db, "INSERT INTO conversations (id, title, type, createdAt, updatedAt) VALUES ('c', 't', 'chat', 1, 1)");
  // The conversation goes in before its message because foreign keys are enforced here; the other
  // way round the insert would be refused.
  exec((*c)->db, "INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp) "
            "VALUES ('m', 'c', 'user', 'hi', 'text', 1)");
  exec((*c)->db, "DELETE FROM conversations WHERE id = 'c'");
  EXPECT_EQ(int_of((*c)->db, "SELECT count(*) FROM conversation_messages"), 0);

  auto notes = t.app().state().get<notes::NotesDb>();
  ASSERT_TRUE(notes);
  auto n = notes->lock();
  ASSERT_TRUE(n);
  EXPECT_EQ(int_of(**n, "PRAGMA busy_timeout"), 5000);
  EXPECT_TRUE(t.app().state().get<ResumeDb>());
}

// Creates notes.db as an older version left it: the ten original columns plus `extra`.
void write_old_notes_db(const fs::path& root, const std::vector<std::string>& extra) {
  // Runs before any start on this root, so the directory does not exist yet and SQLite would not
  // create it.
  fs::create_directories(app_data(root));
  auto db = open_file(app_data(root) / "notes.db");
  std::string sql =
      "CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', content TEXT NOT NULL DEFAULT '', "
      "tags TEXT, noteType TEXT NOT NULL DEFAULT 'manual', status TEXT NOT NULL DEFAULT 'ready', transcript TEXT, "
      "duration INTEGER, createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL";
  // Each entry is a full column definition, not just a name. With {"qa TEXT"} the table gets
  // eleven columns, "qa" directly after "updatedAt".
  for (const auto& c : extra) sql += ", " + c;
  exec(db, sql + ")");
}

// Covers no later column present, the first two present, and only the last one present. The third
// case shows that each column is looked for by itself: a migration that stopped at the newest
// column it found would add nothing there.
TEST(Databases, AnOlderNotesDbGainsExactlyTheMissingColumnsInOrder) {
  struct Case {
    std::vector<std::string> present;
  };
  for (const Case& c : {Case{{}}, Case{{"favorite INTEGER NOT NULL DEFAULT 0", "archived INTEGER NOT NULL DEFAULT 0"}},
                        Case{{"qa TEXT"}}}) {
    auto root = test::make_temp_root();
    write_old_notes_db(root, c.present);
    { test::TestApp t(test::TestAppOptions{.root = root}); }
    // The application has been started and destroyed in the block above, so the file is read after
    // its connections are gone.
    auto db = open_file(app_data(root) / "notes.db");
    auto names = db.column_names("notes").value();
    // The columns already there keep their place; the missing ones follow in migration order.
    std::vector<std::string> expected(kNoteColumns.begin(), kNoteColumns.begin() + 10);
    // Keeps the name before the first space: "favorite INTEGER NOT NULL DEFAULT 0" becomes
    // "favorite".
    for (const auto& p : c.present) expected.push_back(p.substr(0, p.find(' ')));
    // Appends the later columns not yet listed. For {"qa TEXT"} the result is the ten originals,
    // then qa, favorite, archived, color, typeLabel, folderId, which differs from the order of a
    // fresh file.
    for (std::size_t i = 10; i < kNoteColumns.size(); ++i)
      if (std::find(expected.begin(), expected.end(), kNoteColumns[i]) == expected.end()) expected.push_back(kNoteColumns[i]);
    EXPECT_EQ(names, expected) << c.present.size();
  }
}

TEST(Databases, UnfinishedAutomaticNotesReadErrorAfterStart) {
  auto root = test::make_temp_root();
  write_old_notes_db(root, {});
  {
    auto db = open_file(app_data(root) / "notes.db");
    // Only 'auto-gen' meets both conditions, automatic and generating. Each of the other rows
    // misses at least one, so an update that tested just the type or just the status would change
    // 'auto-ready' or 'manual-gen' and be caught.
    exec(db, "INSERT INTO notes (id, noteType, status, createdAt, updatedAt) VALUES "
             "('auto-gen', 'automatic', 'generating', 1, 1), ('auto-ready', 'automatic', 'ready', 1, 1), "
             "('manual-gen', 'manual', 'generating', 1, 1), ('auto-err', 'automatic', 'error', 1, 1)");
  }
  { test::TestApp t(test::TestAppOptions{.root = root}); }
  auto db = open_file(app_data(root) / "notes.db");
  struct Row {
    const char* id;
    const char* status;
  };
  for (Row r : {Row{"auto-gen", "error"}, Row{"auto-ready", "ready"}, Row{"manual-gen", "generating"},
                Row{"auto-err", "error"}})
    EXPECT_EQ(text_of(db, std::string("SELECT status FROM notes WHERE id = '") + r.id + "'"), r.status) << r.id;
}

// Version 0 loses its row and is raised to 1, while version 1 keeps its row. Together the cases
// show that the clearing happens once per file and a summary written later survives the next
// start.
TEST(Databases, TheContextSummaryIsClearedOnlyBeforeSchemaVersionOne) {
  for (int version : {0, 1}) {
    auto root = test::make_temp_root();
    fs::create_directories(app_data(root));
    {
      auto db = open_file(app_data(root) / "resume.db");
      exec(db, "CREATE TABLE context_summary (id INTEGER PRIMARY KEY CHECK (id = 1), content TEXT NOT NULL, "
               "updatedAt INTEGER NOT NULL)");
      exec(db, "INSERT INTO context_summary VALUES (1, 'summary', 5)");
      exec(db, "PRAGMA user_version = " + std::to_string(version));
    }
    { test::TestApp t(test::TestAppOptions{.root = root}); }
    auto db = open_file(app_data(root) / "resume.db");
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM context_summary"), version == 0 ? 0 : 1) << version;
    EXPECT_EQ(int_of(db, "PRAGMA user_version"), 1);
  }
}

// Start-up against a data directory that cannot hold the databases.
TEST(Databases, AnUnusableDataDirectoryFailsStartUpWithTheSetupTexts) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data_dir)> spoil;
    bool notes_db_reached;
  };
  const Case cases[] = {
      {"data directory is a file",
       [](const fs::path& d) {
         // Creates only the parent, so that the last path component can be written as a plain
         // file. Making a directory of that name, or one below it, then fails.
         fs::create_directories(d.parent_path());
         std::ofstream(d) << "x";
       },
       false},
      {"notes.db is a directory", [](const fs::path& d) { fs::create_directories(d / "notes.db"); }, true},
  };
  for (const auto& c : cases) {
    auto root = test::make_temp_root();
    c.spoil(app_data(root));
    // Has to begin before the application is constructed, because the failure text is written
    // during start-up.
    testing::internal::CaptureStderr();
    std::optional<int> code;
    {
      test::TestApp t(test::TestAppOptions{.root = root});
      code = t.wait_exit();
      // A failed setup must leave neither state registered, whichever of the two cases stopped it.
      EXPECT_FALSE(t.app().state().get<notes::NotesDb>()) << c.name;
      EXPECT_FALSE(t.app().state().get<desktop::HideState>()) << c.name;
    }
    std::string err = testing::internal::GetCapturedStderr();
    // Comes after the capture has been collected. gtest allows one stderr capture at a time, so
    // leaving the test with one still open would break the next test that starts its own.
    ASSERT_TRUE(code) << c.name;
    EXPECT_EQ(*code, shell::kPanicExitCode) << c.name;
    EXPECT_NE(err.find("Vrix could not start: "), std::string::npos) << err;
    // The blocked directory fails with the operating system's text before SQLite is involved; the
    // directory in place of notes.db fails with SQLite's own text on opening.
    const char* reason = c.notes_db_reached ? "unable to open database file" : "Not a directory";
    EXPECT_NE(err.find(reason), std::string::npos) << err;
  }
}

// The setup failure text of a start on `root`, which must fail.
std::string failed_start(const fs::path& root) {
  testing::internal::CaptureStderr();
  std::optional<int> code;
  {
    test::TestApp t(test::TestAppOptions{.root = root});
    code = t.wait_exit();
  }
  std::string err = testing::internal::GetCapturedStderr();
  // An empty `code` never equals a number, so a start that did not exit fails here too. The
  // application is already destroyed at this point, which lets callers reopen the database files.
  EXPECT_EQ(code, shell::kPanicExitCode);
  return err;
}

TEST(Databases, ADamagedFileIsNamedWithWhatToDo) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"notes.db", "notes.db is damaged (file is not a database); move it aside to start with empty notes"},
      {"conversations.db", "conversations.db is damaged (file is not a database); move it aside to start with no conversations"},
  };
  for (const auto& c : cases) {
    auto root = test::make_temp_root();
    fs::create_directories(app_data(root));
    // The content must not be empty, since SQLite accepts an empty file as a new database. These
    // bytes fill the header with something other than SQLite's signature, which gives "file is not
    // a database".
    std::ofstream(app_data(root) / c.file) << std::string(8192, 'x');
    auto err = failed_start(root);
    EXPECT_NE(err.find(std::string("Vrix could not start: ") + c.message),
              std::string::npos)
        << err;
  }
}

TEST(Databases, ANotesTableTheMigrationDoesNotFitIsLeftAsItWas) {
  auto root = test::make_temp_root();
  fs::create_directories(app_data(root));
  {
    // Another program's "notes" table: the start-up repair step names a column it lacks.
    auto db = open_file(app_data(root) / "notes.db");
    exec(db, "CREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT)");
  }
  auto err = failed_start(root);
  EXPECT_NE(err.find("no such column"), std::string::npos) << err;
  auto db = open_file(app_data(root) / "notes.db");
  // The table must still have its two columns and no "folders" table may remain, so nothing done
  // before the failing step is kept.
  EXPECT_EQ(db.column_names("notes").value(), (std::vector<std::string>{"id", "body"}));
  EXPECT_EQ(int_of(db, "SELECT count(*) FROM sqlite_master WHERE name = 'folders'"), 0);
}

TEST(Databases, AResumeFileTheMigrationDoesNotFitIsLeftAsItWas) {
  auto root = test::make_temp_root();
  fs::create_directories(app_data(root));
  {
    // An older résumé table (no thumbnail yet) beside another program's "context_summary" view,
    // which the migration's clearing step cannot write to.
    auto db = open_file(app_data(root) / "resume.db");
    exec(db, "CREATE TABLE resume (id INTEGER PRIMARY KEY CHECK (id = 1), fileName TEXT NOT NULL, "
             "content TEXT NOT NULL, updatedAt INTEGER NOT NULL)");
    // SQLite refuses to delete from a view that has no trigger for it, and its message names the
    // view, which is what the check on `err` looks for.
    exec(db, "CREATE VIEW context_summary AS SELECT 1 AS id");
  }
  auto err = failed_start(root);
  EXPECT_NE(err.find("context_summary"), std::string::npos) << err;
  auto db = open_file(app_data(root) / "resume.db");
  // No "thumbnail" here and no "context_attachments" below: the steps that would have succeeded on
  // their own are not kept either.
  EXPECT_EQ(db.column_names("resume").value(), (std::vector<std::string>{"id", "fileName", "content", "updatedAt"}));
  EXPECT_EQ(int_of(db, "SELECT count(*) FROM sqlite_master WHERE name = 'context_attachments'"), 0);
  // The version stays at 0 along with the schema. Were it raised to 1 despite the failure, a later
  // start would skip the clearing step.
  EXPECT_EQ(int_of(db, "PRAGMA user_version"), 0);
}

}  // namespace
}  // namespace vrix
