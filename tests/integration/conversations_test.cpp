// The stored ask-chat conversations through the dispatcher, on a real conversations.db in a
// temporary data directory.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "base/clock.hpp"
#include "chat/conversations_store.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The text every conversation command answers once a holder of the store's lock has thrown.
constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
constexpr std::int64_t kStart = 1'700'000'000'000;  // the manual clock's first reading, in ms
// The largest 64-bit value, used to drive token totals and cut-off times to their bounds.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

// Runs commands through the application while exec and number reach into the same database
// directly, to prepare rows that no command would write and to check what was really stored. The
// members are declared so that `clock` exists before the constructor body calls start, and `db` is
// released before `app`.
class Conversations : public ::testing::Test {
 protected:
  Conversations() { start(test::make_temp_root()); }

  // Opens the application on the given directory, either a new one or the one of an earlier run.
  // The manual clock is put into the store after each start, as a newly opened store does not know
  // it.
  void start(fs::path root) {
    // `db` shares ownership of the store, so it has to be let go along with the application;
    // otherwise the old connection would still be open when the same file is opened again.
    db.reset();
    app.reset();
    app = std::make_unique<test::TestApp>(test::TestAppOptions{.root = std::move(root)});
    db = app->app().state().get<chat::ConversationsDb>();
    (*db->lock())->clock = clock;
  }

  // Changes rows behind the commands' back, so no event is announced and no time is stamped. The
  // ASSERT only leaves this function: after a failed statement the calling test runs on, already
  // marked as failed. The lock is taken here, so the caller must not be holding it.
  void exec(std::string_view sql) {
    auto store = db->lock();
    auto r = (*store)->db.exec(sql);
    ASSERT_TRUE(r) << r.error() << " in " << sql;
  }
  // Gives -1 when the query yields no number, a value that no count(*) can produce, so a missing
  // result cannot pass for 0.
  std::int64_t number(std::string_view sql) {
    auto store = db->lock();
    return (*store)->db.query_int(sql).value().value_or(-1);
  }
  // Throws while the lock is held, so the holder is destroyed during unwinding, and that is what
  // marks the lock as poisoned. The exception is caught here and the test goes on.
  void poison() {
    try {
      auto store = db->lock();
      throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  // Uses EXPECT because ASSERT needs a function that returns void. A refused command is recorded
  // as a failure with its arguments, and the caller gets a null value.
  json::Value ok(const std::string& command, const json::Value& args = json::Value::object()) {
    auto a = app->invoke(command, json::write(args));
    EXPECT_TRUE(a.ok) << command << " " << json::write(args) << ": " << a.value.text;
    return a.ok ? json::Value::parse(a.value.text) : json::Value();
  }
  // Returns the answer's text without checking for success, for comparisons that depend on member
  // order or exact spelling. An error shows up as a text that does not match.
  std::string raw(const std::string& command, const json::Value& args = json::Value::object()) {
    return app->invoke(command, json::write(args)).value.text;
  }
  // The counterpart of ok: an unexpected success is recorded and gives an empty string, which
  // matches none of the expected error texts.
  std::string error(const std::string& command, const json::Value& args = json::Value::object()) {
    auto a = app->invoke(command, json::write(args));
    EXPECT_FALSE(a.ok) << command << " " << json::write(args) << ": " << a.value.text;
    return a.ok ? std::string() : test::answer_error(a);
  }

  std::string create(const std::string& title = "t", const std::string& type = "chat") {
    return ok("create_conversation", {{"title", title}, {"conversationType", type}})["id"].get<std::string>();
  }
  // Leaves tokensUsed out altogether when no number is given, instead of writing null.
  static json::Value message(std::int64_t timestamp = 5, std::optional<std::int64_t> tokens = std::nullopt) {
    json::Value m{{"role", "user"}, {"content", "hi"}, {"type", "text"}, {"timestamp", timestamp}};
    if (tokens) m["tokensUsed"] = *tokens;
    return m;
  }
  std::vector<shell::Event> events(std::string_view name) { return app->events().named(name); }

  // Outlives a restart, since start only hands it to the new store; time therefore goes on from
  // where the test left it.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<test::TestApp> app;
  std::shared_ptr<chat::ConversationsDb> db;
};

TEST_F(Conversations, AStoredConversationSurvivesARestartOnTheSameFile) {
  auto id = create("kept");
  // Gives the record a message and a token total, so the comparison after the restart covers more
  // than the conversation's own row.
  ok("add_message", {{"conversationId", id}, {"message", message(5, 3)}});
  auto before = raw("get_conversation", {{"id", id}});
  // A copy, because start destroys the application that holds the original.
  auto root = app->root();
  start(root);
  EXPECT_EQ(raw("get_conversation", {{"id", id}}), before);
  // Holds the lock for both queries. SQLite keeps the WAL mode in the file but applies
  // foreign_keys per connection, so the second check shows that reopening switched it on again.
  auto store = db->lock();
  EXPECT_EQ((*store)->db.query_text("PRAGMA journal_mode").value(), "wal");
  EXPECT_EQ((*store)->db.query_int("PRAGMA foreign_keys").value(), 1);
}

TEST_F(Conversations, CreateAnswersTheRecordInMemberOrderAndAnnouncesIt) {
  // An absent first message and an explicit null have to give the same result.
  for (json::Value args : {json::Value{{"title", "T"}, {"conversationType", "chat"}},
                           json::Value{{"title", "T"}, {"conversationType", "chat"}, {"initialMessage", nullptr}}}) {
    // Events pile up over the fixture's life, so they are cleared to let each round expect exactly
    // one.
    app->events().clear();
    auto text = raw("create_conversation", args);
    auto id = json::Value::parse(text)["id"].get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    // Comparing the text, not parsed values, pins the member order and the nulls that are written
    // out for unset members.
    EXPECT_EQ(text, R"({"id":")" + id + R"(","title":"T","type":"chat","createdAt":1700000000000,"updatedAt":1700000000000,)"
                    R"("totalTokens":0,"noteIds":null,"tags":null,"pinned":false,"messages":[]})");
    auto created = events("conversations:created");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].payload.text, text);
    EXPECT_EQ(created[0].target, std::nullopt);
  }
}

TEST_F(Conversations, AFirstMessageIsStoredWithItsTokensAndEveryMemberWritten) {
  // Moves the clock off its first reading, so that 1700000000007 can only come from the clock,
  // while the message keeps its own timestamp 3.
  clock->advance(7ms);
  auto record = ok("create_conversation",
                   {{"title", "T"}, {"conversationType", "chat"}, {"initialMessage", message(3, 25)}});
  EXPECT_EQ(record["totalTokens"], 25);
  ASSERT_EQ(record["messages"].size(), 1u);
  auto id = record["id"].get<std::string>();
  auto mid = record["messages"][0]["id"].get<std::string>();
  // Reads the record back from the database with the ids taken from the create answer, so the two
  // must agree; members that were not given are written as null.
  EXPECT_EQ(raw("get_conversation", {{"id", id}}),
            R"({"id":")" + id + R"(","title":"T","type":"chat","createdAt":1700000000007,"updatedAt":1700000000007,)"
            R"("totalTokens":25,"noteIds":null,"tags":null,"pinned":false,"messages":[{"id":")" + mid +
                R"(","conversationId":")" + id +
                R"(","role":"user","content":"hi","type":"text","timestamp":3,"tokensUsed":25,"audioUrl":null,"imageUrl":null,"model":null}]})");
}

TEST_F(Conversations, AddMessageAddsTokensStampsNowAndAnswersWhatItWasGiven) {
  auto id = create();
  // A starting total other than 0 tells adding from overwriting: 30 + 12 = 42. No WHERE is needed
  // with a single conversation.
  exec("UPDATE conversations SET totalTokens = 30");
  clock->advance(1000ms);
  json::Value m = message(42, 12);
  // One optional member is given, one is explicitly null and imageUrl is absent; the last two both
  // come back as null.
  m["audioUrl"] = "a.wav";
  m["model"] = nullptr;
  auto text = raw("add_message", {{"conversationId", id}, {"message", m}});
  auto mid = json::Value::parse(text)["id"].get<std::string>();
  EXPECT_EQ(text, R"({"id":")" + mid + R"(","conversationId":")" + id +
                      R"(","role":"user","content":"hi","type":"text","timestamp":42,"tokensUsed":12,"audioUrl":"a.wav","imageUrl":null,"model":null})");
  auto record = ok("get_conversation", {{"id", id}});
  EXPECT_EQ(record["totalTokens"], 42);
  EXPECT_EQ(record["updatedAt"], kStart + 1000);  // the clock's time, not the message's
  auto updated = events("conversations:updated");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].payload.text, R"({"conversationId":")" + id + "\"}");
  // Without tokens the total stays and the row holds NULL.
  ok("add_message", {{"conversationId", id}, {"message", message(1)}});
  // Proves that a message without tokens counts as nothing instead of turning the total into NULL.
  EXPECT_EQ(ok("get_conversation", {{"id", id}})["totalTokens"], 42);
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages WHERE tokensUsed IS NULL"), 1);
}

TEST_F(Conversations, TheTokenTotalStaysAnIntegerAtTheBounds) {
  auto id = create();
  struct Case {
    std::int64_t stored, added, expected;
  };
  // The sum is clamped, not wrapped: kMax - 5 + 10 would pass the maximum by 5 and stops at kMax,
  // and -kMax - 10 stops at the minimum, which is -kMax - 1. A negative count within range is
  // simply added: 10 - 3 = 7.
  for (Case c : {Case{kMax - 5, 10, kMax}, Case{-kMax, -10, std::numeric_limits<std::int64_t>::min()},
                 Case{10, -3, 7}}) {
    exec("UPDATE conversations SET totalTokens = " + std::to_string(c.stored));
    ok("add_message", {{"conversationId", id}, {"message", message(1, c.added)}});
    // SQLite turns an overflowing integer sum into a floating-point value, so the column's type is
    // checked as well as its value.
    EXPECT_EQ(number("SELECT typeof(totalTokens) = 'integer' FROM conversations"), 1);
    EXPECT_EQ(ok("get_conversations").at(0)["totalTokens"].get<std::int64_t>(), c.expected) << c.stored;
  }
}

TEST_F(Conversations, ListsPinnedFirstThenNewestAndReadStoredValuesAsTheyAre) {
  // Created 1 ms apart, so newest first would be c, b, a; pinning a below has to bring it to the
  // front.
  auto a = create("a", "chat");
  clock->advance(1ms);
  auto b = create("b", "vision");
  clock->advance(1ms);
  auto c = create("c", "");
  // Writes values that the commands would not: pinned = 2 must read as true, and tags holds an
  // object. Both JSON columns have to come back as plain text.
  exec("UPDATE conversations SET pinned = 2, noteIds = '[\"n\"]', tags = '{\"x\":1}' WHERE id = '" + a + "'");
  // The later message is inserted first, so m3 before m5 in the answer proves sorting by timestamp
  // and not by insertion.
  exec("INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp) VALUES "
       "('m5', '" + a + "', 'user', 'five', 'text', 5), ('m3', '" + a + "', 'user', 'three', 'text', 3)");
  auto ids = [](const json::Value& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r["id"].get<std::string>());
    return out;
  };
  auto all = ok("get_conversations");
  EXPECT_EQ(ids(all), (std::vector<std::string>{a, c, b}));
  EXPECT_EQ(all[0]["pinned"], true);
  EXPECT_EQ(all[0]["noteIds"], "[\"n\"]");  // the stored text, not an array
  EXPECT_EQ(all[0]["tags"], "{\"x\":1}");
  EXPECT_EQ(all[0]["messages"][0]["id"], "m3");
  EXPECT_EQ(all[0]["messages"][1]["id"], "m5");
  EXPECT_EQ(ids(ok("get_conversations", {{"conversationType", "vision"}})), std::vector<std::string>{b});
  // An empty type is a real filter that matches only the conversation stored with an empty type,
  // while null below means no filter.
  EXPECT_EQ(ids(ok("get_conversations", {{"conversationType", ""}})), std::vector<std::string>{c});
  EXPECT_EQ(ids(ok("get_conversations", {{"conversationType", nullptr}})).size(), 3u);
  EXPECT_EQ(raw("get_conversations", {{"conversationType", "none"}}), "[]");
}

TEST_F(Conversations, TheCapRemovesTheOldestUnpinnedButNeverTheNewConversation) {
  // Fills the table to exactly 100 conversations, c1 to c100, with updatedAt from 1001 to 1100, so
  // c1 is the oldest and c2 the next.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
       "INSERT INTO conversations (id, title, type, createdAt, updatedAt) SELECT 'c' || i, 't', 'chat', i, 1000 + i FROM n");
  exec("INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp) VALUES "
       "('m1', 'c1', 'u', 'x', 'text', 1), ('m2', 'c2', 'u', 'x', 'text', 1)");
  // Pinning the very oldest makes c2 the one to go.
  exec("UPDATE conversations SET pinned = 1 WHERE id = 'c1'");
  // Its time is the manual clock's, far newer than the rows above. It would make 101, so one
  // conversation has to leave for the count to be 100 again.
  auto id = create("101st");
  EXPECT_EQ(number("SELECT count(*) FROM conversations"), 100);
  EXPECT_EQ(number("SELECT count(*) FROM conversations WHERE id IN ('c1', '" + id + "')"), 2);
  EXPECT_EQ(number("SELECT count(*) FROM conversations WHERE id = 'c2'"), 0);  // the oldest unpinned one
  // The removed conversation takes its messages along, while those of the pinned c1 stay.
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages WHERE id = 'm2'"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages WHERE id = 'm1'"), 1);

  // With every other conversation pinned the new one is kept and answered.
  exec("UPDATE conversations SET pinned = 1");
  // Now the new conversation is the only unpinned one, so a rule that merely removed the oldest
  // unpinned row would delete what was just made. The cap gives way instead, and the total becomes
  // 100 + 1 = 101.
  auto record = ok("persist_conversation_message",
                   {{"conversationId", nullptr}, {"title", "new"}, {"conversationType", "chat"}, {"message", message()}});
  EXPECT_EQ(record["title"], "new");
  EXPECT_EQ(record["messages"].size(), 1u);
  EXPECT_EQ(number("SELECT count(*) FROM conversations"), 101);
}

TEST_F(Conversations, PersistCreatesOrAddsAndAnnouncesWhichItDid) {
  // Without a conversationId a conversation is created, and title and type are used.
  auto created = ok("persist_conversation_message",
                    {{"title", "T"}, {"conversationType", "chat"}, {"message", message(9, 4)}});
  auto id = created["id"].get<std::string>();
  EXPECT_EQ(created["messages"].size(), 1u);
  ASSERT_EQ(events("conversations:created").size(), 1u);
  // The event carries the full record as stored, first message included, not just the id.
  EXPECT_EQ(events("conversations:created")[0].payload.text, raw("get_conversation", {{"id", id}}));
  // With an id the message joins that conversation and the title and type given are ignored,
  // though both still have to be present.
  auto added = ok("persist_conversation_message",
                  {{"conversationId", id}, {"title", "ignored"}, {"conversationType", "ignored"}, {"message", message(1, 1)}});
  EXPECT_EQ(added["title"], "T");
  // 4 tokens from the first message plus 1 from this one.
  EXPECT_EQ(added["totalTokens"], 5);
  // The new message has timestamp 1 and the first one 9, so the later addition is listed first.
  EXPECT_EQ(added["messages"][0]["timestamp"], 1);
  ASSERT_EQ(events("conversations:updated").size(), 1u);
  EXPECT_EQ(events("conversations:updated")[0].payload.text, R"({"conversationId":")" + id + "\"}");
}

TEST_F(Conversations, AFailureInsideATransactionLeavesNothingBehind) {
  for (const char* command : {"add_message", "persist_conversation_message"}) {
    // One set of arguments serves both commands; add_message passes over the title and type. No
    // conversation has this id, so the foreign key refuses the message.
    json::Value args{{"conversationId", "unknown"}, {"title", "t"}, {"conversationType", "c"}, {"message", message()}};
    EXPECT_EQ(error(command, args), "FOREIGN KEY constraint failed") << command;
  }
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages"), 0);
  // The message insert succeeds and the total update after it fails: the message goes too.
  auto id = create();
  // Refuses any update of a conversation, which makes the second step of add_message fail after
  // its insert has gone through.
  exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON conversations BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(error("add_message", {{"conversationId", id}, {"message", message()}}), "refused");
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages"), 0);
  // Removed so that the next failure can come only from the trigger on messages.
  exec("DROP TRIGGER refuse_update");
  // Fires once the conversation row has been written and its first message is being added, so the
  // whole creation has to be undone.
  exec("CREATE TRIGGER refuse_message AFTER INSERT ON conversation_messages BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(error("create_conversation", {{"title", "x"}, {"conversationType", "c"}, {"initialMessage", message()}}), "no");
  // Only the conversation made by create() above; the one titled "x" was rolled back.
  EXPECT_EQ(number("SELECT count(*) FROM conversations"), 1);
  // A failed command must not announce a change that did not last.
  EXPECT_TRUE(events("conversations:updated").empty());
  EXPECT_EQ(events("conversations:created").size(), 1u);  // only the one that was made
}

TEST_F(Conversations, UnknownIdsFailWithNoRowsExceptDelete) {
  struct Case {
    const char* command;
    json::Value args;
  };
  // These commands need an existing row to answer with, so an unknown id is an error for each of
  // them.
  const Case cases[] = {{"get_conversation", {{"id", "x"}}},
                        {"rename_conversation", {{"id", "x"}, {"newTitle", "n"}}},
                        {"toggle_pin", {{"id", "x"}}},
                        {"link_conversation_to_note", {{"conversationId", "x"}, {"noteId", "n"}}}};
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), "Query returned no rows") << c.command;
  EXPECT_TRUE(events("conversations:updated").empty());
  // Deleting is different: removing nothing counts as success, and the event is announced all the
  // same.
  EXPECT_EQ(raw("delete_conversation", {{"id", "x"}}), "null");
  ASSERT_EQ(events("conversations:deleted").size(), 1u);
  EXPECT_EQ(events("conversations:deleted")[0].payload.text, R"({"id":"x"})");
}

TEST_F(Conversations, RenameDeleteAndTogglePin) {
  auto id = create();
  // Gives the conversation a message, so the count after the deletion shows that messages go with
  // it.
  ok("add_message", {{"conversationId", id}, {"message", message()}});
  clock->advance(5ms);
  // The title is stored untouched, with its outer blanks and both kinds of quotes, which also
  // shows that it is not pasted into SQL text.
  auto renamed = ok("rename_conversation", {{"id", id}, {"newTitle", "  spaced ' \"title\"  "}});
  EXPECT_EQ(renamed["title"], "  spaced ' \"title\"  ");
  const auto updated_at = renamed["updatedAt"].get<std::int64_t>();
  EXPECT_EQ(updated_at, kStart + 5);
  // Moves time on before the two toggles; if pinning stamped the record, updatedAt would read
  // kStart + 10 and not stay at kStart + 5.
  clock->advance(5ms);
  EXPECT_EQ(ok("toggle_pin", {{"id", id}})["pinned"], true);
  auto back = ok("toggle_pin", {{"id", id}});
  EXPECT_EQ(back["pinned"], false);
  EXPECT_EQ(back["updatedAt"], updated_at);
  // One for the added message, one for the rename and two for the toggles.
  EXPECT_EQ(events("conversations:updated").size(), 4u);
  EXPECT_EQ(raw("delete_conversation", {{"id", id}}), "null");
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages"), 0);
}

TEST_F(Conversations, LinkingANoteKeepsOneEntryAndRewritesCompactly) {
  auto id = create();
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string expected;
  };
  // A stored text that is not an array of strings throughout is replaced by a list with just the
  // new note: ["a", 1] becomes ["n"] and the "a" is lost. A valid list keeps its order, is
  // compared case-sensitively and gains no second entry.
  const Case cases[] = {
      {"none yet", std::nullopt, R"(["n"])"},
      {"appended, compact", R"([ "a" ,  "b" ])", R"(["a","b","n"])"},
      {"already there", R"(["n", "a"])", R"(["n","a"])"},
      {"case matters", R"(["N"])", R"(["N","n"])"},
      {"malformed text", "not json", R"(["n"])"},
      {"an array with a number", R"(["a", 1])", R"(["n"])"},
      {"not an array", R"({"a":1})", R"(["n"])"},
  };
  for (const auto& c : cases) {
    // Places the text directly between single quotes, so a case added here must not contain one.
    exec("UPDATE conversations SET noteIds = " + (c.stored ? "'" + *c.stored + "'" : std::string("NULL")));
    // Every round gets its own time, so the updatedAt check proves a new stamp even when the note
    // was already linked.
    clock->advance(1ms);
    auto record = ok("link_conversation_to_note", {{"conversationId", id}, {"noteId", "n"}});
    EXPECT_EQ(record["noteIds"], c.expected) << c.name;
    EXPECT_EQ(record["updatedAt"], clock->unix_millis()) << c.name;
  }
  // One event per case, including the one where the list did not change.
  EXPECT_EQ(events("conversations:updated").size(), std::size(cases));
}

TEST_F(Conversations, CleanupRemovesUnpinnedConversationsBeforeTheCutOff) {
  constexpr std::int64_t kDay = 86'400'000;
  // Rows on both sides of the limits: two 31 days old, one of them pinned, one exactly 30 days
  // old, one at the present time and one a day ahead.
  exec("INSERT INTO conversations (id, title, type, createdAt, updatedAt, pinned) VALUES "
       "('old', 't', 'c', 0, " + std::to_string(kStart - 31 * kDay) + ", 0), "
       "('old-pinned', 't', 'c', 0, " + std::to_string(kStart - 31 * kDay) + ", 1), "
       "('edge', 't', 'c', 0, " + std::to_string(kStart - 30 * kDay) + ", 0), "
       "('now', 't', 'c', 0, " + std::to_string(kStart) + ", 0), "
       "('future', 't', 'c', 0, " + std::to_string(kStart + kDay) + ", 0)");
  exec("INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp) VALUES "
       "('m', 'old', 'u', 'x', 't', 1)");
  struct Case {
    std::int64_t days;
    std::int64_t count;
  };
  // Exactly at the cut-off stays; 0 removes what changed before now; a negative value reaches
  // into the future; the extreme values neither wrap nor fail.
  for (Case c : {Case{kMax, 0}, Case{31, 0}, Case{30, 1}, Case{0, 1}, Case{-2, 2}, Case{-kMax, 0}}) {
    // The cases build on each other because removed rows stay removed. 31 days puts the cut-off
    // exactly on 'old', which stays; 30 removes it and spares 'edge'; 0 removes 'edge' and spares
    // 'now'; -2 sets the cut-off two days ahead and removes 'now' and 'future'. The last finds
    // only the pinned row.
    app->events().clear();
    // The count is answered and announced even when it is 0.
    EXPECT_EQ(raw("cleanup_old_conversations", {{"olderThanDays", c.days}}), std::to_string(c.count)) << c.days;
    auto cleanup = events("conversations:cleanup");
    ASSERT_EQ(cleanup.size(), 1u) << c.days;
    EXPECT_EQ(cleanup[0].payload.text, R"({"count":)" + std::to_string(c.count) + "}");
  }
  EXPECT_EQ(number("SELECT count(*) FROM conversations"), 1);  // the pinned one
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages"), 0);
  // The time is kMax - 1. A cut-off held at kMax is still above it, so the row is removed; a
  // wrapped one would be negative and leave it.
  exec("INSERT INTO conversations (id, title, type, createdAt, updatedAt) VALUES ('far', 't', 'c', 0, 9223372036854775806)");
  EXPECT_EQ(raw("cleanup_old_conversations", {{"olderThanDays", -kMax}}), "1");
}

TEST_F(Conversations, AClockBeforeTheEpochFailsAndWritesNothing) {
  // Made while the clock is still valid, so the commands that need an existing conversation fail
  // because of the time and not because of the id.
  auto id = create();
  clock->set_wall(Clock::WallTime(-1ms));
  struct Case {
    const char* command;
    json::Value args;
  };
  // These commands all read the current time, so all of them have to fail when it lies before
  // 1970.
  const Case cases[] = {{"create_conversation", {{"title", "t"}, {"conversationType", "c"}}},
                        {"add_message", {{"conversationId", id}, {"message", message()}}},
                        {"persist_conversation_message", {{"title", "t"}, {"conversationType", "c"}, {"message", message()}}},
                        {"rename_conversation", {{"id", id}, {"newTitle", "n"}}},
                        {"link_conversation_to_note", {{"conversationId", id}, {"noteId", "n"}}},
                        {"cleanup_old_conversations", {{"olderThanDays", 0}}}};
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), "second time provided was later than self") << c.command;
  EXPECT_EQ(number("SELECT count(*) FROM conversations"), 1);
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages"), 0);
  // The conversation still has its title and no linked note, so neither the rename nor the link
  // left a partial change.
  EXPECT_EQ(number("SELECT count(*) FROM conversations WHERE title = 't' AND noteIds IS NULL"), 1);
}

TEST_F(Conversations, APoisonedLockFailsEveryCommand) {
  poison();
  // No conversation "x" exists, and deleting it would normally succeed. Getting the lock's error
  // everywhere shows that the lock is checked before any row is looked up.
  const std::pair<const char*, json::Value> cases[] = {
      {"get_conversations", json::Value::object()},
      {"get_conversation", {{"id", "x"}}},
      {"create_conversation", {{"title", "t"}, {"conversationType", "c"}}},
      {"add_message", {{"conversationId", "x"}, {"message", message()}}},
      {"persist_conversation_message", {{"title", "t"}, {"conversationType", "c"}, {"message", message()}}},
      {"rename_conversation", {{"id", "x"}, {"newTitle", "n"}}},
      {"delete_conversation", {{"id", "x"}}},
      {"toggle_pin", {{"id", "x"}}},
      {"link_conversation_to_note", {{"conversationId", "x"}, {"noteId", "n"}}},
      {"cleanup_old_conversations", {{"olderThanDays", 1}}},
  };
  app->events().clear();  // what start-up announced (the private cursor's status)
  for (const auto& [command, args] : cases) EXPECT_EQ(error(command, args), kPoisoned) << command;
  // Failed commands announce nothing, not even the delete and cleanup that otherwise report when
  // no row was affected.
  EXPECT_TRUE(app->events().events().empty());
}

TEST_F(Conversations, TheMessageArgumentIsReadStrictlyInEitherForm) {
  auto id = create();
  struct Case {
    const char* name;
    std::string message;  // the raw JSON of the argument
    std::string error;    // empty: accepted
  };
  // The message may be an object or an array of exactly eight values in the order role, content,
  // type, timestamp, tokensUsed, audioUrl, imageUrl, model. Whole numbers must be written as such:
  // 1e3 is refused although it equals 1000, and 9223372036854775808 is one past the largest 64-bit
  // value.
  const Case cases[] = {
      {"an extra member", R"({"role":"u","content":"c","type":"t","timestamp":1,"foo":1})", ""},
      {"eight values", R"(["u","c","t",1,2,"a",null,"m"])", ""},
      {"seven values", R"(["u","c","t",1,2,"a",null])",
       "invalid length 7, expected struct NewConversationMessage with 8 elements"},
      {"nine values", R"(["u","c","t",1,2,"a",null,"m",0])", "invalid length 9, expected fewer elements in array"},
      {"a fractional timestamp", R"({"role":"u","content":"c","type":"t","timestamp":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {"an exponent timestamp", R"({"role":"u","content":"c","type":"t","timestamp":1e3})",
       "invalid type: floating point `1000.0`, expected i64"},
      {"a timestamp past 64 bits", R"({"role":"u","content":"c","type":"t","timestamp":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"no role", R"({"content":"c","type":"t","timestamp":1})", "missing field `role`"},
      {"a repeated content", R"({"role":"u","content":"c","content":"d","type":"t","timestamp":1})",
       "duplicate field in struct NewConversationMessage"},
      {"a number as role", R"({"role":5,"content":"c","type":"t","timestamp":1})", "invalid type: integer `5`, expected a string"},
      {"not a record", R"("text")", "invalid type: string \"text\", expected struct NewConversationMessage"},
  };
  for (const auto& c : cases) {
    // Puts the argument together as text, since a JSON value could not carry the repeated member
    // and might not keep the spelling of the numbers.
    auto a = app->invoke("add_message", R"({"conversationId":")" + id + R"(","message":)" + c.message + "}");
    if (c.error.empty()) {
      EXPECT_TRUE(a.ok) << c.name << ": " << a.value.text;
      continue;
    }
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_EQ(test::answer_error(a), "invalid args `message` for command `add_message`: " + c.error) << c.name;
  }
  // Two of the cases are accepted, the extra member and the eight values; the refused ones stored
  // nothing.
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages"), 2);
  // Shows that the values given by position landed in the right columns, with the null kept as
  // NULL.
  EXPECT_EQ(number("SELECT count(*) FROM conversation_messages WHERE audioUrl = 'a' AND imageUrl IS NULL AND model = 'm'"), 1);
}

TEST_F(Conversations, PersistDecodesItsArgumentsInOrder) {
  struct Case {
    std::string args;
    const char* key;
  };
  // Most cases hold more than one fault, and the error has to name the first in the order
  // conversationId, title, conversationType, message. The first case also lacks title and type and
  // has a bad message, yet conversationId is reported.
  const Case cases[] = {
      {R"({"conversationId":5,"message":[]})", "conversationId"},
      {R"({"conversationType":"c","message":{}})", "title"},
      {R"({"title":"t","message":{}})", "conversationType"},
      {R"({"title":"t","conversationType":"c"})", "message"},
  };
  for (const auto& c : cases) {
    auto a = app->invoke("persist_conversation_message", c.args);
    ASSERT_FALSE(a.ok) << c.args;
    EXPECT_TRUE(test::answer_error(a).starts_with(std::string("invalid args `") + c.key + "`")) << test::answer_error(a);
  }
  // Decoding failed each time before a conversation could be created.
  EXPECT_EQ(number("SELECT count(*) FROM conversations"), 0);
}

}  // namespace
}  // namespace vrix
