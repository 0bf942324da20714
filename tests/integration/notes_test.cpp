// The notes and folders commands through the real dispatcher, on the notes.db that the setup step
// opened in a temporary data directory, with the recording event sink and a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "notes/note_writes.hpp"
#include "notes/notes_db.hpp"
#include "test_app.hpp"

namespace vrix::notes {
namespace {

using json::Value;
using namespace std::chrono_literals;

// Milliseconds since the epoch. The trailing 123 would expose a time cut down to whole seconds.
constexpr std::int64_t kNow = 1'700'000'000'123;
// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr std::int64_t kDay = 86'400'000;

class NotesCommands : public ::testing::Test {
 protected:
  // The app has its database by the time this body runs. The manual clock replaces the one in use,
  // and events recorded during setup are dropped so that tests count from zero.
  NotesCommands() {
    db = t.app().state().get<NotesDb>();
    db->use_clock(clock);
    t.events().clear();
  }

  // The answer of a command that must succeed, and the raw text it answered.
  Value ok(const std::string& command, const std::string& args = "{}") {
    auto a = t.invoke(command, args);
    EXPECT_TRUE(a.ok) << command << " " << args << ": " << a.value.text;
    // Each call overwrites last_text, so compare an event's payload with it before the next call
    // to ok. On failure the function records the problem and returns a null value, and the test
    // goes on.
    last_text = a.value.text;
    return a.ok ? test::answer_value(a) : Value();
  }
  std::string error(const std::string& command, const std::string& args = "{}") {
    auto a = t.invoke(command, args);
    EXPECT_FALSE(a.ok) << command << " " << args << " answered " << a.value.text;
    // An unexpected success yields an empty string, so the caller's comparison with the expected
    // message fails too.
    return a.ok ? std::string() : test::answer_error(a);
  }

  // The notes and folders events so far.
  std::vector<shell::Event> events() {
    std::vector<shell::Event> out;
    for (auto& e : t.events().events())
      if (e.name.starts_with("notes:") || e.name.starts_with("folders:")) out.push_back(e);
    // Copies, in the order they were sent; later events do not show up in a list already taken.
    return out;
  }

  // Takes the lock for one statement, so do not call it while the test holds the lock itself. A
  // failed ASSERT here leaves this helper and not the test that called it.
  void sql(const std::string& statement) {
    auto c = db->lock();
    ASSERT_TRUE(c);
    auto r = (*c)->exec(statement);
    ASSERT_TRUE(r) << r.error() << " in " << statement;
  }
  std::int64_t count(const std::string& query) {
    auto c = db->lock();
    // A query that gives no integer counts as -1, which no row count can equal.
    return (*c)->query_int(query).value().value_or(-1);
  }
  // A table dump that shows whether anything changed.
  std::string dump() {
    auto a = t.invoke("get_notes");
    auto f = t.invoke("list_folders");
    // Goes through invoke and not ok, so last_text still holds the answer of the command under
    // test.
    return a.value.text + f.value.text;
  }

  // Inserts a note row directly; `rest` lists more columns and values.
  void put(const std::string& id, const std::string& note_type, std::int64_t created_at, const std::string& cols = "",
           const std::string& values = "") {
    // The id doubles as title and, in a paragraph, as content, so searches can hit it. Both extra
    // strings must start with a comma, as in ", favorite" with ", 2". Nothing is escaped, so
    // quotes in the arguments would break the statement. Columns not named take the table's
    // defaults, status ready among them.
    sql("INSERT INTO notes (id, title, content, noteType, createdAt, updatedAt" + cols + ") VALUES ('" + id + "', '" +
        id + "', '<p>" + id + "</p>', '" + note_type + "', " + std::to_string(created_at) + ", " +
        std::to_string(created_at) + values + ")");
  }

  std::vector<std::string> ids(const Value& list) {
    std::vector<std::string> out;
    // Keeps the order of the list, so comparing the result checks sorting as well as membership.
    for (const auto& n : list) out.push_back(n.at("id").get<std::string>());
    return out;
  }

  std::shared_ptr<ManualClock> clock =
      std::make_shared<ManualClock>(Clock::WallTime(std::chrono::milliseconds(kNow)));
  test::TestApp t;
  // The very object the commands use, so its clock, its lock and a poisoned state are shared with
  // them.
  std::shared_ptr<NotesDb> db;
  std::string last_text;
};

// ---------------------------------------------------------------------------------------------
// Writes

TEST_F(NotesCommands, CreateNoteFillsTheDefaultsAndAnnouncesTheSameText) {
  auto n = ok("create_note", R"({"title":"Standup","content":"<p>hi</p>"})");
  // The length of a UUID written with hyphens.
  EXPECT_EQ(n.at("id").get<std::string>().size(), 36u);
  EXPECT_EQ(n.at("noteType"), "manual");
  EXPECT_EQ(n.at("status"), "ready");
  EXPECT_EQ(n.at("createdAt"), kNow);
  EXPECT_EQ(n.at("updatedAt"), kNow);
  EXPECT_EQ(n.at("favorite"), false);
  EXPECT_EQ(n.at("archived"), false);
  // Looking a key up with at() throws when it is missing, so this also checks that unset members
  // are written as null and not left out.
  for (auto key : {"tags", "transcript", "duration", "color", "typeLabel", "folderId", "qa"})
    EXPECT_TRUE(n.at(key).is_null()) << key;
  // Members in declared order.
  std::vector<std::string> keys;
  // Read from the raw text, because the order in which members were written is what is being
  // checked.
  auto record = json::Record::parse(last_text);
  for (auto& [k, v] : record.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "content", "tags", "noteType", "status", "transcript",
                                            "duration", "createdAt", "updatedAt", "favorite", "archived", "color",
                                            "typeLabel", "folderId", "qa"}));
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "notes:created");
  // No target: the event is not addressed to one particular receiver.
  EXPECT_FALSE(ev[0].target);
  EXPECT_EQ(ev[0].payload.text, last_text);
  EXPECT_EQ(ok("get_notes").at(0), n);

  // A caller may set createdAt, here 1000, but updatedAt still comes from the clock.
  auto old = ok("create_note", R"({"title":"t","content":"c","createdAt":1000,"noteType":"","qa":"Q: a"})");
  EXPECT_EQ(old.at("createdAt"), 1000);
  EXPECT_EQ(old.at("updatedAt"), kNow);
  EXPECT_EQ(old.at("noteType"), "") << "an empty text is a value";
  EXPECT_EQ(old.at("qa"), "Q: a");
}

// One call of update_note and the member it should affect. An expected nullptr means the stored
// value has become null.
struct UpdateCase {
  const char* args;     // members beside "id"
  const char* column;   // the member to look at
  Value expected;
};

TEST_F(NotesCommands, UpdateNoteChangesOnlyWhatItIsGiven) {
  // For these members a null is the same as leaving them out: the old red stays. An empty text
  // clears color, typeLabel and folderId to null, but for tags it is stored as an empty text.
  // Folder f2 has no row, so a note can be filed under an id that is not in the folders table.
  const UpdateCase cases[] = {
      {R"({})", "title", "n1"},
      {R"({"color":null})", "color", "red"},
      {R"({"color":""})", "color", nullptr},
      {R"({"color":"blue"})", "color", "blue"},
      {R"({"typeLabel":""})", "typeLabel", nullptr},
      {R"({"folderId":""})", "folderId", nullptr},
      {R"({"folderId":"f2"})", "folderId", "f2"},
      {R"({"tags":null})", "tags", "a,b"},
      {R"({"tags":""})", "tags", ""},
      {R"({"favorite":false})", "favorite", false},
      {R"({"archived":true})", "archived", true},
      {R"({"duration":42})", "duration", 42},
      {R"({"createdAt":7})", "createdAt", 7},
      {R"({"status":"error","transcript":"said"})", "transcript", "said"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    sql("DELETE FROM notes");
    // The members that a case may clear start out filled; on an empty row, clearing and leaving
    // alone would look the same.
    put("n1", "manual", 500, ", tags, color, typeLabel, folderId, favorite", ", 'a,b', 'red', 'kind', 'f1', 1");
    auto before = ok("get_notes").at(0);
    // Moves now away from both the row's 500 and kNow, so the expected kNow + 1000 can only come
    // from this update.
    clock->advance(1s);
    t.events().clear();

    auto args = Value::parse(c.args);
    args["id"] = "n1";
    auto after = ok("update_note", args.dump());
    EXPECT_EQ(after.at(c.column), c.expected);
    EXPECT_EQ(after.at("updatedAt"), kNow + 1000) << "updatedAt is now";
    // Everything else as before.
    for (auto& [k, v] : before.items()) {
      // Members named in the arguments are skipped even when they were given as null; the expected
      // value above covers the one under test.
      if (k == "updatedAt" || args.contains(k)) continue;
      EXPECT_EQ(after.at(k), v) << k;
    }
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].name, "notes:updated");
    EXPECT_EQ(ev[0].payload.text, last_text);
    EXPECT_EQ(ok("get_notes").at(0), after) << "the reply is the stored row";
    // Puts the clock back, since otherwise the second case would end at kNow + 2000.
    clock->set_wall(Clock::WallTime(std::chrono::milliseconds(kNow)));
  }
}

TEST_F(NotesCommands, UnknownIdsFailTheUpdateButNotTheDelete) {
  // An update has a row to return and so fails without one. A delete of the same unknown id
  // succeeds and is still announced, so listeners must accept an id they do not hold.
  EXPECT_EQ(error("update_note", R"({"id":"nope","title":"x"})"), "Query returned no rows");
  EXPECT_TRUE(events().empty());

  EXPECT_TRUE(ok("delete_note", R"({"id":"nope"})").is_null());
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "notes:deleted");
  EXPECT_EQ(ev[0].payload.text, R"({"id":"nope"})");

  put("n1", "manual", 1);
  ok("delete_note", R"({"id":"n1"})");
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 0);
}

TEST_F(NotesCommands, AClockBeforeTheEpochFailsEveryTimedWriteBeforeItWrites) {
  // The note and folder exist, so the update and the rename below cannot fail for want of a row.
  put("n1", "automatic", 1);
  sql("INSERT INTO folders VALUES ('f1', 'F', 1, 1)");
  auto before = dump();
  // One millisecond before the epoch is enough: the time since the epoch would be negative, and
  // each write that needs a timestamp is refused.
  clock->set_wall(Clock::WallTime(-1ms));
  for (auto [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"create_note", R"({"title":"t","content":"c"})"},
           {"update_note", R"({"id":"n1","title":"x"})"},
           {"cleanup_old_notes", R"({"autoDeleteDays":1})"},
           {"create_folder", R"({"name":"x"})"},
           {"rename_folder", R"({"id":"f1","name":"x"})"},
       })
    EXPECT_EQ(error(command, args), "second time provided was later than self") << command;
  // The reads inside dump work under the same clock, as they need no timestamp.
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(events().empty());
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(NotesCommands, ListsAreNewestFirstAndSplitByType) {
  put("m-old", "manual", 100);
  put("a-new", "automatic", 400);
  // A type that is neither manual nor automatic appears in the full list and in neither of the
  // split ones.
  put("other", "draft", 300);
  put("m-new", "manual", 200, ", favorite", ", 2");
  EXPECT_EQ(ids(ok("get_notes")), (std::vector<std::string>{"a-new", "other", "m-new", "m-old"}));
  EXPECT_EQ(ids(ok("get_manual_notes")), (std::vector<std::string>{"m-new", "m-old"}));
  EXPECT_EQ(ids(ok("get_automatic_notes")), (std::vector<std::string>{"a-new"}));
  EXPECT_EQ(ok("get_notes").at(2).at("favorite"), true) << "any non-zero favorite is true";

  // The typed reading gives the same notes as the commands' text.
  auto c = db->lock();
  ASSERT_TRUE(c);
  auto all = collect_all_notes(**c);
  ASSERT_TRUE(all) << all.error();
  std::string text = "[";
  // Builds the array by hand: once text is longer than its opening bracket, a comma goes in front
  // of the next note.
  for (const auto& n : *all) text += (text.size() > 1 ? "," : "") + note_to_json(n).text;
  // The command locks the same database, so the hold must end before it is invoked.
  c->unlock();
  EXPECT_EQ(text + "]", t.invoke("get_notes").value.text);
}

TEST_F(NotesCommands, AValueOfTheWrongStorageTypeFailsTheWholeList) {
  struct Case {
    const char* cols;
    const char* values;
    const char* text;
  };
  // SQLite keeps such values as they are, even where a column prefers integers or text, so a row
  // can hold them. The index in each message counts columns from 0 in the order the note's members
  // are written: id is 0, tags 3, duration 7, favorite 10 and qa 15.
  const Case cases[] = {
      {", duration", ", 1.5", "Invalid column type Real at index: 7, name: duration"},
      {", tags", ", x'00'", "Invalid column type Blob at index: 3, name: tags"},
      {", favorite", ", 'yes'", "Invalid column type Text at index: 10, name: favorite"},
      {", qa", ", x'01'", "Invalid column type Blob at index: 15, name: qa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sql("DELETE FROM notes");
    // The good note is newer and so comes first in the list, yet it is not returned: one
    // unreadable row costs the caller the whole answer.
    put("good", "manual", 2);
    put("bad", "manual", 1, c.cols, c.values);
    // The same arguments serve all four commands; those that take no query ignore it.
    for (auto command : {"get_notes", "get_manual_notes", "search_notes", "filter_notes"})
      EXPECT_EQ(error(command, R"({"query":""})"), c.text) << command;
  }
  sql("DELETE FROM notes");
  // Written out in full because put fills the title itself with text.
  sql("INSERT INTO notes (id, title, content, createdAt, updatedAt) VALUES ('b', x'41', '', 1, 1)");
  EXPECT_EQ(error("get_notes"), "Invalid column type Blob at index: 1, name: title");
}

TEST_F(NotesCommands, SearchIsALikePatternAndFilterComparesWholeTexts) {
  // The created times fall from 6 to 2 in the order of insertion, which is the order expected in
  // the lists below.
  put("upper", "manual", 6);
  sql("UPDATE notes SET title = 'ALPHA report' WHERE id = 'upper'");
  put("accent", "manual", 5);
  sql("UPDATE notes SET content = '<p>Écrit</p>' WHERE id = 'accent'");
  put("markup", "automatic", 4, ", status, transcript", ", 'error', 'we said beta'");
  put("empty", "", 3);
  // With neither title nor content this note has no character to match, so it separates an empty
  // query from the single-character wildcard.
  sql("UPDATE notes SET title = '', content = '' WHERE id = 'empty'");
  put("nullscript", "automatic", 2);

  struct Case {
    const char* args;
    const char* command;
    std::vector<std::string> expected;
  };
  // SQLite's LIKE ignores case for ASCII letters alone, so alpha finds ALPHA but écrit does not
  // find Écrit. The underscore matches one character of any kind and so misses the note without
  // text. The beta hit comes from the transcript. Quotes and SQL in a query are matched as plain
  // text. In the filter a null means no condition, while an empty text selects notes whose type is
  // empty.
  const Case cases[] = {
      {R"({"query":""})", "search_notes", {"upper", "accent", "markup", "empty", "nullscript"}},
      {R"({"query":"alpha"})", "search_notes", {"upper"}},
      {R"({"query":"écrit"})", "search_notes", {}},
      {R"({"query":"Écrit"})", "search_notes", {"accent"}},
      {R"({"query":"_"})", "search_notes", {"upper", "accent", "markup", "nullscript"}},
      {R"({"query":"<b>"})", "search_notes", {}},
      {R"({"query":"<p>"})", "search_notes", {"upper", "accent", "markup", "nullscript"}},
      {R"({"query":"beta"})", "search_notes", {"markup"}},
      {R"({"query":"' OR 1=1 --"})", "search_notes", {}},
      {R"({"query":"\"; DROP TABLE notes"})", "search_notes", {}},
      {R"({})", "filter_notes", {"upper", "accent", "markup", "empty", "nullscript"}},
      {R"({"noteType":null,"status":null})", "filter_notes", {"upper", "accent", "markup", "empty", "nullscript"}},
      {R"({"noteType":"automatic"})", "filter_notes", {"markup", "nullscript"}},
      {R"({"status":"error"})", "filter_notes", {"markup"}},
      {R"({"noteType":"automatic","status":"ready"})", "filter_notes", {"nullscript"}},
      {R"({"noteType":""})", "filter_notes", {"empty"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(ok(c.command, c.args)), c.expected) << c.command << " " << c.args;
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 5) << "the table is intact";
  // Searching and filtering announce nothing.
  EXPECT_TRUE(events().empty());
}

TEST_F(NotesCommands, ASearchHoldingANulIsRefusedNotAnsweredWithEveryNote) {
  put("one", "manual", 1);
  put("two", "manual", 2);
  // An empty query lists every note, so a pattern that ended at the NUL in the first case would
  // return both rows. A NUL between other characters is refused in the same way.
  for (const char* args : {R"({"query":"\u0000"})", R"({"query":"zz\u0000zz"})"})
    EXPECT_EQ(error("search_notes", args), "The search text cannot contain a NUL character.") << args;
}

TEST_F(NotesCommands, SearchMatchesInsideTheMarkup) {
  put("bold", "manual", 1);
  sql("UPDATE notes SET content = '<p><b>key</b> point</p>' WHERE id = 'bold'");
  // The query is compared with the stored HTML, tags included, so a tag name finds every note that
  // uses it.
  EXPECT_EQ(ids(ok("search_notes", R"({"query":"<b>"})")), (std::vector<std::string>{"bold"}));
}

// ---------------------------------------------------------------------------------------------
// Clean-up

TEST_F(NotesCommands, CleanupDeletesOnlyOldUnprotectedAutomaticNotes) {
  // Refilled for each case, because a case may delete rows. With 30 days the cutoff is kNow - 30 *
  // kDay: the two notes one day older go, archived or not, while the one exactly at the cutoff
  // stays. Favourites and manual notes stay at 400 days.
  auto fill = [&] {
    sql("DELETE FROM notes");
    put("old-auto", "automatic", kNow - 31 * kDay);
    put("old-archived", "automatic", kNow - 31 * kDay, ", archived", ", 1");
    put("at-cutoff", "automatic", kNow - 30 * kDay);
    put("old-favourite", "automatic", kNow - 400 * kDay, ", favorite", ", 1");
    put("old-manual", "manual", kNow - 400 * kDay);
    put("young-auto", "automatic", kNow - kDay);
  };
  struct Case {
    const char* days;
    std::int64_t deleted;
  };
  // Zero and negative days delete nothing. 106751991167 is the largest count whose milliseconds
  // fit in 64 signed bits, and one more overflows. 213503982335 days is 34448384 ms past 2^64, so
  // a wrapped product would mean a limit of under ten hours and would take even the day-old note.
  const Case cases[] = {
      {"0", 0},
      {"-5", 0},
      {"30", 2},
      {"9223372036854775807", 0},
      {"106751991168", 0},
      {"213503982335", 0},
      {"106751991167", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    fill();
    t.events().clear();
    EXPECT_EQ(ok("cleanup_old_notes", std::string(R"({"autoDeleteDays":)") + c.days + "}"), c.deleted);
    // Six rows are filled in each time, so this also catches a reply whose count differs from what
    // was really deleted.
    EXPECT_EQ(count("SELECT count(*) FROM notes"), 6 - c.deleted);
    auto ev = events();
    // A clean-up that removes nothing is silent; the event is sent when its count is above zero.
    if (c.deleted == 0) {
      EXPECT_TRUE(ev.empty());
      continue;
    }
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].name, "notes:cleanup");
    EXPECT_EQ(ev[0].payload.text, R"({"count":2})");
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id IN ('old-auto', 'old-archived')"), 0);
  }
}

TEST_F(NotesCommands, ClearAllNotesKeepsTheFolders) {
  ok("create_folder", R"({"name":"Work"})");
  t.events().clear();
  // There are no notes yet, and the event is sent all the same, unlike a clean-up that finds
  // nothing.
  EXPECT_TRUE(ok("clear_all_notes").is_null());
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "notes:cleared");
  EXPECT_EQ(ev[0].payload.text, "{}");
  put("n", "manual", 1);
  ok("clear_all_notes");
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 0);
  EXPECT_EQ(ok("list_folders").size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Folders

TEST_F(NotesCommands, FoldersAreListedByNameIgnoringCaseAndAnyNameIsAccepted) {
  // An empty name is accepted, and the second beta makes a second folder: names are not unique, so
  // the id is what identifies a folder.
  for (auto name : {"beta", "Alpha", "gamma", "", "beta"}) {
    auto f = ok("create_folder", Value{{"name", name}}.dump());
    EXPECT_EQ(f.at("name"), name);
    EXPECT_EQ(f.at("createdAt"), kNow);
    EXPECT_EQ(f.at("updatedAt"), kNow);
    // Events pile up over the loop, so the latest one belongs to this folder.
    EXPECT_EQ(events().back().name, "folders:created");
    EXPECT_EQ(events().back().payload.text, last_text);
  }
  std::vector<std::string> names;
  for (auto& f : ok("list_folders")) names.push_back(f.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"", "Alpha", "beta", "beta", "gamma"}));
  EXPECT_EQ(last_text.substr(0, 8), R"([{"id":")");
}

TEST_F(NotesCommands, RenameKeepsCreatedAtAndFailsForAnUnknownId) {
  auto f = ok("create_folder", R"({"name":"Old"})");
  clock->advance(5s);
  t.events().clear();
  // The blanks around the name are stored as given; renaming does not trim.
  auto r = ok("rename_folder", Value{{"id", f.at("id")}, {"name", " New "}}.dump());
  EXPECT_EQ(r.at("name"), " New ");
  EXPECT_EQ(r.at("createdAt"), kNow);
  // The five seconds the clock moved, in milliseconds. The created time above has not followed.
  EXPECT_EQ(r.at("updatedAt"), kNow + 5000);
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "folders:updated");
  EXPECT_EQ(ev[0].payload.text, last_text);

  t.events().clear();
  EXPECT_EQ(error("rename_folder", R"({"id":"nope","name":"x"})"), "Query returned no rows");
  EXPECT_TRUE(events().empty());
}

TEST_F(NotesCommands, DeletingAFolderUnfilesItsNotesWithoutNoteEvents) {
  sql("INSERT INTO folders VALUES ('f1', 'F', 1, 1)");
  // All three were last updated at 10, which the check after the delete uses to tell whether they
  // were touched.
  for (auto id : {"a", "b", "c"}) put(id, "manual", 10, ", folderId", ", 'f1'");
  put("elsewhere", "manual", 10, ", folderId", ", 'f2'");
  EXPECT_TRUE(ok("delete_folder", R"({"id":"f1"})").is_null());
  // Unfiling clears folderId without counting as an edit: updatedAt is still 10, so the notes keep
  // their times.
  EXPECT_EQ(count("SELECT count(*) FROM notes WHERE folderId IS NULL AND updatedAt = 10"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM notes WHERE folderId = 'f2'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM folders"), 0);
  auto ev = events();
  // One event for the folder and none for the three notes, so a listener has to unfile them itself
  // on folders:deleted.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "folders:deleted");
  EXPECT_EQ(ev[0].payload.text, R"({"id":"f1"})");

  t.events().clear();
  // As with notes, deleting an unknown folder succeeds and is announced.
  EXPECT_TRUE(ok("delete_folder", R"({"id":"nope"})").is_null());
  EXPECT_EQ(events().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Failures half-way keep nothing

TEST_F(NotesCommands, AFailingStatementHalfWayLeavesTheTablesAsTheyWere) {
  sql("INSERT INTO folders VALUES ('f1', 'F', 1, 1)");
  put("n1", "manual", 10, ", folderId", ", 'f1'");
  // Fires for the folder id locked alone, so the title and color in the same update are acceptable
  // by themselves and the failure comes after them.
  sql("CREATE TRIGGER no_filing BEFORE UPDATE OF folderId ON notes WHEN NEW.folderId = 'locked' "
      "BEGIN SELECT RAISE(ABORT, 'filing refused'); END");
  // Refuses the removal of the folder row. The dump below would show it if the folder's note had
  // lost its filing in the failed delete.
  sql("CREATE TRIGGER keep_folders BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'folder kept'); END");
  auto before = dump();

  // The first statement of the update would change the title; the third one fails.
  EXPECT_EQ(error("update_note", R"({"id":"n1","title":"changed","color":"red","folderId":"locked"})"),
            "filing refused");
  EXPECT_EQ(error("delete_folder", R"({"id":"f1"})"), "folder kept");
  EXPECT_EQ(dump(), before) << "title, colour and filing are as they were";
  EXPECT_TRUE(events().empty());
  // An SQL error is returned as a value and no exception passes through the lock, which is what
  // sets this apart from the poisoned lock tested next.
  EXPECT_TRUE(db->lock()) << "a failed statement does not poison the lock";
}

TEST_F(NotesCommands, APoisonedLockFailsEveryCommandAndBothInterfacesWithoutWriting) {
  put("n1", "automatic", 1);
  // An exception that unwinds past a held lock poisons it, and from then on each use is refused.
  EXPECT_THROW(
      {
        auto held = db->lock();
        throw std::runtime_error("a task failed inside");
      },
      std::runtime_error);
  // These arguments are of the right kind, so what fails is the lock. Clean-up with 0 days has
  // nothing to delete and still reports it, so even a call without work asks for the lock.
  const std::pair<const char*, const char*> calls[] = {
      {"create_note", R"({"title":"t","content":"c"})"},
      {"update_note", R"({"id":"n1"})"},
      {"delete_note", R"({"id":"n1"})"},
      {"get_notes", "{}"},
      {"get_manual_notes", "{}"},
      {"get_automatic_notes", "{}"},
      {"search_notes", R"({"query":""})"},
      {"filter_notes", "{}"},
      {"clear_all_notes", "{}"},
      {"cleanup_old_notes", R"({"autoDeleteDays":0})"},
      {"list_folders", "{}"},
      {"create_folder", R"({"name":"x"})"},
      {"rename_folder", R"({"id":"f","name":"x"})"},
      {"delete_folder", R"({"id":"f"})"},
  };
  for (auto [command, args] : calls) EXPECT_EQ(error(command, args), kPoisonedLock) << command;
  // The functions called directly by other code give the same error as the commands.
  EXPECT_EQ(insert_note(*db, t.app(), NewNote{"t", "c"}).error(), kPoisonedLock);
  EXPECT_EQ(apply_note_update(*db, t.app(), "n1", NoteUpdate{}).error(), kPoisonedLock);
  // The lock's code comes through the layers that propagate it, not only its words.
  EXPECT_TRUE(insert_note(*db, t.app(), NewNote{"t", "c"}).error().is(kPoisonedLockCode));
  EXPECT_TRUE(events().empty());

  // The shared connection can no longer be locked, so the file is opened a second time to count
  // the rows. One row means that neither the deletes nor the inserts above took effect.
  auto file = sqlite::Connection::open(t.data_dir() / "notes.db");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->query_int("SELECT count(*) FROM notes").value(), 1);
}

TEST_F(NotesCommands, MistypedArgumentsAreRefusedBeforeAnythingRuns) {
  put("n1", "automatic", 1);
  auto before = dump();
  struct Case {
    const char* command;
    const char* args;
    const char* key;
  };
  // The updates carry a valid title beside the bad member, so a title applied too early would show
  // in the dump. 9223372036854775808 is one more than a signed 64-bit integer holds. A required
  // member fails when it is missing and also when it is null.
  const Case cases[] = {
      {"update_note", R"({"id":"n1","title":"x","favorite":1})", "favorite"},
      {"update_note", R"({"id":"n1","title":"x","duration":"5"})", "duration"},
      {"create_note", R"({"title":"x","content":"c","duration":1.5})", "duration"},
      {"create_note", R"({"title":"x"})", "content"},
      {"cleanup_old_notes", R"({"autoDeleteDays":30.5})", "autoDeleteDays"},
      {"cleanup_old_notes", R"({"autoDeleteDays":"30"})", "autoDeleteDays"},
      {"cleanup_old_notes", R"({"autoDeleteDays":9223372036854775808})", "autoDeleteDays"},
      {"search_notes", R"({})", "query"},
      {"create_folder", R"({"name":null})", "name"},
      {"delete_note", R"({"id":7})", "id"},
  };
  for (const auto& c : cases) {
    auto text = error(c.command, c.args);
    // The message must name both the argument and the command in backquotes; the rest of its
    // wording is left open.
    EXPECT_NE(text.find(std::string("`") + c.key + "`"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("`") + c.command + "`"), std::string::npos) << text;
  }
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(events().empty());
}

// ---------------------------------------------------------------------------------------------
// The interfaces of note generation

TEST_F(NotesCommands, NoteGenerationWritesThroughTheSameOperations) {
  // Filled by position: title, content, tags, type, status, transcript, duration, created time and
  // qa. A field added in the middle of NewNote would shift these values.
  NewNote n{"", "", std::nullopt, "automatic", "generating", "the transcript", 95, 1234, "Q: A"};
  auto created = insert_note(*db, t.app(), n);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->noteType, "automatic");
  EXPECT_EQ(created->duration, 95);
  EXPECT_EQ(events().at(0).payload.text, note_to_json(*created).text);

  clock->advance(2s);
  // Members left unset mean no change, which is how the transcript and qa survive the update
  // below.
  NoteUpdate u;
  u.title = "Interview";
  u.content = "<p>done</p>";
  u.status = "ready";
  auto updated = apply_note_update(*db, t.app(), created->id, u);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->status, "ready");
  EXPECT_EQ(updated->transcript, "the transcript");
  EXPECT_EQ(updated->qa, "Q: A");
  EXPECT_EQ(updated->updatedAt, kNow + 2000);
  EXPECT_EQ(events().at(1).name, "notes:updated");
  // Ties the three views together: the returned struct, its JSON and the row as the list command
  // reads it back.
  EXPECT_EQ(ok("get_automatic_notes").at(0), Value::parse(note_to_json(*updated).text));
}

}  // namespace
}  // namespace vrix::notes
