// The listen-context commands through the dispatcher, with the stand-ins on loopback and a real
// resume.db: what the store holds, what a running session receives (session.update on the realtime
// stand-in), the record between sessions, the start race, poisoned locks and refused arguments.
#include <gtest/gtest.h>

#include <future>

#include "base/json.hpp"
#include "notes/resume/resume_db.hpp"
#include "realtime/listen_context.hpp"
#include "realtime/session_instructions.hpp"
#include "session_harness.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using test::answer_error;
using test::SessionHarness;
namespace text = realtime::instruction_text;

// The whole error text a command answers once a guard it needs has been poisoned. Tests compare it
// for equality, so the wording has to match exactly.
constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
constexpr const char* kApplied = "realtime:context-applied";
// The stored context's JSON text when no member is set. Answers are compared as text, so the nine
// members must stay in the order and the compact spacing the program writes; tests also derive
// their other expectations from this string by replacing its nulls.
const std::string kNullContext =
    R"({"description":null,"language":null,"spokenLanguages":null,"mode":null,"keywords":null,"responseStyle":null,"vocabularyLevel":null,"responseLength":null,"screenContext":null})";

class ListenContextCommands : public ::testing::Test {
 protected:
  // Returns the raw JSON text of the answer. A refusal is recorded as a failure but does not end
  // the test, so the caller's comparison still runs and shows what came back.
  std::string ok(const std::string& command, const std::string& args = "{}") {
    auto a = h().app->invoke(command, args);
    EXPECT_TRUE(a.ok) << command << " " << args << ": " << answer_error(a);
    return a.value.text;
  }
  std::string error(const std::string& command, const std::string& args = "{}") {
    auto a = h().app->invoke(command, args);
    EXPECT_FALSE(a.ok) << command << " " << args << " answered " << a.value.text;
    return answer_error(a);
  }
  // The content is placed in the SQL literal as it stands, so it must not contain a single quote.
  // The store's guard is held until the function returns, which frees it before the next command
  // runs. A failed ASSERT here ends only this helper, not the test calling it.
  void set_resume(const std::string& content) {
    auto db = h().app->app().state().get<notes::ResumeDb>();
    auto store = db->lock();
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->db.exec("INSERT INTO resume (id, fileName, content, updatedAt) VALUES (1, 'cv.pdf', '" + content +
                                  "', 11)"));
  }
  // Returns a copy taken under the lock. The guard is released on return, so a test can keep the
  // snapshot while later commands lock and change the record.
  realtime::RealtimeRecord record() {
    auto lock = h().state()->lock();
    EXPECT_TRUE(lock);
    return **lock;
  }
  // The session.update events the newest connection has received, in order.
  std::vector<json::Value> session_updates() {
    std::vector<json::Value> out;
    auto conns = h().realtime_server.connections();
    if (conns.empty()) return out;
    for (const auto& f : conns.back().frames) {
      // With exceptions turned off, a payload that is not JSON parses to a discarded value, which
      // is not an object and is therefore skipped.
      auto v = json::Value::parse(f.payload, nullptr, false);
      if (v.is_object() && v.value("type", "") == "session.update") out.push_back(v);
    }
    return out;
  }
  // Waits until the newest connection has received at least n updates, counted from its opening.
  // Callers pass the running total, not the number of new ones: after a start's update and one
  // change, n is 2. Sending is asynchronous to the command's answer, so frames must be awaited
  // before they are read.
  bool wait_for_updates(std::size_t n) {
    return h().realtime_server.wait_until([n](const auto& conns) {
      if (conns.empty()) return false;
      std::size_t count = 0;
      for (const auto& f : conns.back().frames)
        if (f.payload.find("\"type\":\"session.update\"") != std::string::npos) ++count;
      return count >= n;
    });
  }
  // Counts from the harness's creation, so it too is a running total; only a relaunch brings it
  // back to zero.
  std::size_t applied_events() { return h().app->events().named(kApplied).size(); }

  SessionHarness& h() { return *harness_; }
  // A newly launched program, with a résumé "cv" stored.
  void relaunch() {
    // The old harness is gone before the new one is built, so the two never exist side by side.
    harness_.reset();
    harness_.emplace();
    set_resume("cv");
  }

 private:
  std::optional<SessionHarness> harness_{std::in_place};
};

bool ends_with(const std::string& s, std::string_view tail) { return s.ends_with(tail); }

// Each case: steps on a fresh program, a résumé "cv" stored, "@start" / "@stop" a listen session; a
// step expects its exact answer, or, written "!…", an error containing the text.
struct Step {
  std::string command;
  std::string args = "{}";
  // The default fits both a change that succeeds, which answers null, and get_listen_context on an
  // empty store. A step holding only a command name therefore expects null.
  std::string expect = "null";
};

// Plays the table of cases below, comparing complete answers so that an extra, missing or
// reordered member fails too.
TEST_F(ListenContextCommands, TheWindowsCallsAnswerAsTheStoreAndTheSessionStand) {
  const std::string meeting_only =
      R"({"description":null,"language":null,"spokenLanguages":null,"mode":"meeting","keywords":null,"responseStyle":null,"vocabularyLevel":null,"responseLength":null,"screenContext":null})";
  // The JSON form with the given members present.
  auto with = [](std::initializer_list<std::pair<std::string, std::string>> members) {
    std::string out = kNullContext;
    for (const auto& [key, value] : members) {
      // The opening quote in the search keeps "language" from matching inside "spokenLanguages". A
      // name that is not there as a null member gives npos, and replace then throws, so a mistyped
      // key cannot pass unnoticed.
      auto at = out.find("\"" + key + "\":null");
      // The 7 covers two quotes, the colon and the four letters of null: for mode, 4 + 7 = 11
      // characters, the length of "mode":null. The value goes in as raw JSON, so a string must
      // bring its own quotes.
      out.replace(at, key.size() + 7, "\"" + key + "\":" + value);
    }
    return out;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // Some distinctions to keep: "auto" and empty text unset the language, while "Auto" is stored as
  // an ordinary value. Unsetting it on an empty store still leaves a context of nulls, which is
  // not the same as the bare null of no context. A running session answers for its sources from
  // its own context, so clearing the store does not empty them until it stops.
  const std::vector<Case> cases = {
      {"launch, set, clear",
       {{"get_listen_context"},
        {"set_listen_context", R"({"context":{"mode":"meeting"}})"},
        {"get_listen_context", "{}", meeting_only},
        {"clear_listen_context"},
        {"get_listen_context"}}},
      {"set merges, present empties replace",
       {{"set_listen_context", R"({"context":{"mode":"interview","keywords":["a","b"]}})"},
        {"set_listen_context", R"({"context":{"description":"x","keywords":[],"language":null}})"},
        {"get_listen_context", "{}", with({{"description", "\"x\""}, {"mode", "\"interview\""}, {"keywords", "[]"}})}}},
      {"preferred language on an empty store",
       {{"set_preferred_language", R"({"language":"fr"})"}, {"get_listen_context", "{}", with({{"language", "\"fr\""}})}}},
      {"auto on an empty store stores an empty context",
       {{"set_preferred_language", R"({"language":"auto"})"}, {"get_listen_context", "{}", kNullContext}}},
      {"fr then auto, empty text and Auto",
       {{"set_listen_context", R"({"context":{"mode":"meeting"}})"},
        {"set_preferred_language", R"({"language":"fr"})"},
        {"set_preferred_language", R"({"language":"auto"})"},
        {"get_listen_context", "{}", meeting_only},
        {"set_preferred_language", R"({"language":"Auto"})"},
        {"get_listen_context", "{}", with({{"language", "\"Auto\""}, {"mode", "\"meeting\""}})},
        {"set_preferred_language", R"({"language":""})"},
        {"get_listen_context", "{}", meeting_only}}},
      {"sources between sessions follow the mode",
       {{"get_listen_context_sources", "{}", R"({"isActive":false,"context":null,"documents":null})"},
        {"set_listen_context", R"({"context":{"mode":"general"}})"},
        {"get_listen_context_sources", "{}", R"({"isActive":false,"context":)" + with({{"mode", "\"general\""}}) + R"(,"documents":null})"},
        {"set_listen_context", R"({"context":{"mode":"interview"}})"},
        {"get_listen_context_sources", "{}",
         R"({"isActive":false,"context":)" + with({{"mode", "\"interview\""}}) + R"(,"documents":"User's CV/resume:\ncv"})"}}},
      {"sources of a session without a context",
       {{"@start"}, {"get_listen_context_sources", "{}", R"({"isActive":true,"context":null,"documents":null})"}, {"@stop"}}},
      {"a clear during a session leaves the session's sources",
       {{"set_listen_context", R"({"context":{"mode":"interview"}})"},
        {"@start"},
        {"clear_listen_context"},
        {"get_listen_context"},
        {"get_listen_context_sources", "{}",
         R"({"isActive":true,"context":)" + with({{"mode", "\"interview\""}}) + R"(,"documents":"User's CV/resume:\ncv"})"},
        {"@stop"},
        {"get_listen_context_sources", "{}", R"({"isActive":false,"context":null,"documents":null})"}}},
      {"an update during a session shows in its sources",
       {{"@start"},
        {"update_listen_context", R"({"context":{"mode":"meeting"}})"},
        {"get_listen_context_sources", "{}",
         R"({"isActive":true,"context":)" + meeting_only + R"(,"documents":"User's CV/resume:\ncv"})"},
        {"@stop"}}},
      {"a missing language is refused",
       {{"set_preferred_language", "{}", "!invalid args `language` for command `set_preferred_language`"},
        {"set_preferred_language", R"({"language":7})", "!invalid args `language`"},
        {"get_listen_context"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with an empty context store and no session, whatever the case before it
    // left behind.
    relaunch();
    for (const auto& s : c.steps) {
      SCOPED_TRACE(s.command + " " + s.args);
      if (s.command == "@start") {
        auto a = h().start();
        // A session that does not start ends the whole test, because the steps after it would only
        // report follow-on failures.
        ASSERT_TRUE(a.ok) << answer_error(a);
      } else if (s.command == "@stop") {
        ASSERT_TRUE(h().stop().ok);
      } else if (s.expect.starts_with("!")) {
        EXPECT_NE(error(s.command, s.args).find(s.expect.substr(1)), std::string::npos);
      } else {
        EXPECT_EQ(ok(s.command, s.args), s.expect);
      }
    }
  }
}

// Follows one session through a series of changes: each update merges into the store, rebuilds the
// instructions and sends them, while the transcription languages stay as they were at the start.
TEST_F(ListenContextCommands, AnUpdateDuringASessionReachesItWithTheStartLanguages) {
  set_resume("cv");
  EXPECT_EQ(ok("set_listen_context", R"({"context":{"mode":"interview","spokenLanguages":["en"]}})"), "null");
  ASSERT_TRUE(h().start().ok);
  ASSERT_TRUE(wait_for_updates(1));
  const auto start_instructions = record().instructions;
  EXPECT_NE(start_instructions.find("User's CV/resume:\ncv"), std::string::npos);

  // set_listen_context changes the store only.
  EXPECT_EQ(ok("set_listen_context", R"({"context":{"description":"quiet"}})"), "null");
  // Neither the start nor set_listen_context emits the event, which is why the counts below begin
  // at zero.
  EXPECT_EQ(applied_events(), 0u);
  EXPECT_EQ(record().instructions, start_instructions);

  struct Case {
    std::string args;
    bool translating;
  };
  // The order matters, since each case merges into the result of the one before. The language goes
  // from unset to fr, auto, de and empty text, so translation is switched on and off twice.
  const std::vector<Case> cases = {
      {R"({"context":{"spokenLanguages":["fr"]}})", false},
      {R"({"context":{"language":"fr"}})", true},
      {R"({"context":{"language":"auto"}})", false},
      {R"({"context":{"language":"de"}})", true},
      {R"({"context":{"language":""}})", false},
  };
  // Counts the update sent by the start as well, so it stays one ahead of the events. In the first
  // round the command brings the events to 1 while this is still 1; then it becomes 2 and the
  // second frame is awaited.
  std::size_t updates = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(ok("update_listen_context", c.args), "null");
    // The event is out by the time the command answers, so this needs no wait, unlike the frame.
    EXPECT_EQ(applied_events(), updates);
    ASSERT_TRUE(wait_for_updates(++updates));
    auto sent = session_updates().back();
    const auto r = record();
    EXPECT_EQ(sent["session"]["instructions"], r.instructions);
    // The first case stores fr as the spoken language, yet every update must still carry the en
    // chosen at the start.
    EXPECT_EQ(sent["session"]["audio"]["input"]["transcription"]["languages"], json::Value::parse(R"(["en"])"));
    // This description was only stored by set_listen_context earlier; the first update merges with
    // the store and so carries it into the session.
    EXPECT_NE(r.instructions.find("Context: quiet"), std::string::npos);
    EXPECT_NE(r.instructions.find("User's CV/resume:\ncv"), std::string::npos);
    if (c.translating) {
      EXPECT_NE(r.instructions.find("Translation mode is enabled with target language: "), std::string::npos);
      // The expected ending takes the language from the record's own context, so the fr case must
      // end in "sections in fr." and the de case in "sections in de."
      EXPECT_TRUE(r.instructions.ends_with(", still fill both translated sections in " +
                                           *realtime::parse_listen_context_json(r.context_json)->value().language +
                                           "."));
      EXPECT_EQ(r.instructions.find(text::kSameLanguage), std::string::npos);
    } else {
      EXPECT_TRUE(ends_with(r.instructions, text::kSameLanguage));
      EXPECT_EQ(r.instructions.find("Translation mode"), std::string::npos);
    }
  }
  // The store took the languages; the session keeps the start's.
  EXPECT_NE(ok("get_listen_context").find(R"("spokenLanguages":["fr"])"), std::string::npos);
  EXPECT_EQ(record().transcription_languages, std::vector<std::string>{"en"});

  // The preferred language goes the same way, replacing the stored context.
  EXPECT_EQ(ok("set_preferred_language", R"({"language":"it"})"), "null");
  ASSERT_TRUE(wait_for_updates(++updates));
  EXPECT_TRUE(ends_with(record().instructions, "still fill both translated sections in it."));
  EXPECT_EQ(ok("set_preferred_language", R"({"language":"auto"})"), "null");
  ASSERT_TRUE(wait_for_updates(++updates));
  EXPECT_TRUE(ends_with(record().instructions, text::kSameLanguage));
  // Five cases and two preferred-language changes make 7 events against 8 updates.
  EXPECT_EQ(applied_events(), updates - 1);

  // A mode outside the two loses the documents.
  EXPECT_EQ(ok("update_listen_context", R"({"context":{"mode":"general","responseLength":"long"}})"), "null");
  ASSERT_TRUE(wait_for_updates(++updates));
  EXPECT_FALSE(record().context_documents.has_value());
  EXPECT_EQ(record().answer_budget, 600u);
  EXPECT_EQ(record().instructions.find("User's CV/resume"), std::string::npos);
  ASSERT_TRUE(h().stop().ok);
}

// With no session, an update still merges, sets the record's budget and context and emits its
// event, but builds no instructions and opens no connection.
TEST_F(ListenContextCommands, WithoutASessionTheRecordTakesTheBudgetAndTheContextOnly) {
  {
    auto lock = h().state()->lock();
    (*lock)->instructions = "earlier";
  }
  EXPECT_EQ(ok("update_listen_context", R"({"context":{"responseLength":"short","mode":"interview"}})"), "null");
  EXPECT_EQ(ok("update_listen_context", R"({"context":{"description":"d"}})"), "null");
  const auto r = record();
  // The second update names no length, so the 160 shows that the budget comes from the merged
  // context and not from the latest arguments alone.
  EXPECT_EQ(r.answer_budget, 160u);
  EXPECT_EQ(r.context_json, ok("get_listen_context"));
  EXPECT_NE(r.context_json.find(R"("description":"d")"), std::string::npos);
  EXPECT_NE(r.context_json.find(R"("mode":"interview")"), std::string::npos);
  EXPECT_EQ(r.instructions, "earlier");
  EXPECT_FALSE(r.context_documents.has_value());
  EXPECT_EQ(applied_events(), 2u);
  EXPECT_TRUE(h().realtime_server.connections().empty());
}

// A writer in the record makes the update take the session's path, although its receiving end is
// already closed. The failed send must not turn into a failed command: budget, instructions and
// event all follow as usual.
TEST_F(ListenContextCommands, AClosedChannelDropsTheUpdateAndTheChangeStillSucceeds) {
  auto [sender, receiver] = realtime::ws_channel();
  receiver.close();
  {
    auto lock = h().state()->lock();
    (*lock)->writer = sender;
  }
  EXPECT_EQ(ok("update_listen_context", R"({"context":{"responseLength":"long"}})"), "null");
  EXPECT_EQ(applied_events(), 1u);
  const auto r = record();
  EXPECT_EQ(r.answer_budget, 600u);
  EXPECT_NE(r.instructions.find(text::kLengthLong), std::string::npos);
}

TEST_F(ListenContextCommands, PoisonedLocksGiveTheTextAndKeepAStoredMerge) {
  // Throws while the guard is held, so that the guard is destroyed during unwinding, which is what
  // poisons the lock. The exception is caught here and the lock itself is free again, so later
  // commands get an error instead of waiting.
  auto poison = [](auto& guarded) {
    try {
      auto l = guarded.lock();
      throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
  };
  // The record: the merge of the first step stays.
  poison(*h().state());
  // The store is merged before the record is locked. The command therefore fails, yet its mode
  // stays stored, as the reads below confirm; no event is emitted for it.
  EXPECT_EQ(error("update_listen_context", R"({"context":{"mode":"meeting"}})"), kPoisoned);
  EXPECT_EQ(error("set_preferred_language", R"({"language":"fr"})"), kPoisoned);
  EXPECT_EQ(error("get_listen_context_sources"), kPoisoned);
  EXPECT_NE(ok("get_listen_context").find(R"("mode":"meeting","keywords")"), std::string::npos);
  EXPECT_NE(ok("get_listen_context").find(R"("language":"fr")"), std::string::npos);
  EXPECT_EQ(applied_events(), 0u);
  // The store: every command refuses.
  poison(*h().app->app().state().get<realtime::ListenContextStore>());
  // All the arguments here decode, so the refusal can only come from the poisoned store.
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"set_listen_context", R"({"context":{}})"},
           {"get_listen_context", "{}"},
           {"clear_listen_context", "{}"},
           {"update_listen_context", R"({"context":{}})"},
           {"set_preferred_language", R"({"language":"fr"})"}}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(error(command, args), kPoisoned);
  }
}

TEST_F(ListenContextCommands, AContextThatDoesNotDecodeLeavesTheStoreAsItWas) {
  EXPECT_EQ(ok("set_listen_context", R"({"context":{"mode":"meeting"}})"), "null");
  const auto before = ok("get_listen_context");
  // A repeated member, an array of eight instead of nine, a number, a member and a list element of
  // the wrong type, a bare string, and no context at all. Each must be refused before anything is
  // merged.
  const std::vector<std::string> bad = {
      R"({"context":{"mode":"a","mode":"b"}})",
      R"({"context":["d",null,null,null,null,null,null,null]})",
      R"({"context":42})",
      R"({"context":{"mode":5}})",
      R"({"context":{"keywords":["a",1]}})",
      R"({"context":"interview"})",
      R"({})",
  };
  for (const auto& command : {"set_listen_context", "update_listen_context"}) {
    for (const auto& args : bad) {
      SCOPED_TRACE(std::string(command) + " " + args);
      EXPECT_TRUE(error(command, args).starts_with("invalid args `context` for command `" + std::string(command) + "`"));
    }
  }
  EXPECT_EQ(ok("get_listen_context"), before);
  EXPECT_EQ(applied_events(), 0u);
  // The positional form of nine members is a context.
  EXPECT_EQ(ok("update_listen_context", R"({"context":["d",null,null,null,null,null,null,"long",null]})"), "null");
  EXPECT_NE(ok("get_listen_context").find(R"("description":"d")"), std::string::npos);
}

// Holds the start inside its secret request, changes the context meanwhile, then lets it go on.
// The session opens with the instructions of its start and must then receive the late change as a
// second update.
TEST_F(ListenContextCommands, AnUpdateWhileTheStartWaitsForItsSecretReachesTheSession) {
  // The mint route answers only once the test lets it, and says when the request is there.
  std::promise<void> release;
  // A shared future can be copied into the handler, which keeps the shared state alive even if the
  // test's own promise is gone.
  auto released = release.get_future().share();
  // A failed check must not leave the stand-in's thread waiting for good.
  std::shared_ptr<void> let_go(nullptr, [&release](void*) {
    try {
      release.set_value();
    } catch (const std::future_error&) {
    }
  });
  auto arrived = std::make_shared<std::promise<void>>();
  auto secrets = h().secrets;
  h().http.on("POST", std::string(standin::kRealtimeSessionPath), [released, arrived, secrets](const standin::RecordedRequest&) {
    // A promise takes its value only once, so this handler suits a single secret request.
    arrived->set_value();
    released.wait();
    return standin::realtime_session_reply(secrets->mint(), "r-race");
  });
  EXPECT_EQ(ok("set_listen_context", R"({"context":{"mode":"general"}})"), "null");
  // Started asynchronously because the handler blocks the start until the release; a plain invoke
  // would never reach the update.
  auto start = h().app->invoke_async("start_realtime_session", R"({"token":"session-token-1"})");
  // Only after the request has arrived is the start known to be under way, so the update falls
  // inside the race. The limit turns a start that never asks into a failure instead of a hang.
  ASSERT_EQ(arrived->get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(ok("update_listen_context", R"({"context":{"description":"late change","responseLength":"short"}})"), "null");
  let_go.reset();
  auto started = start.get();
  ASSERT_TRUE(started.ok) << answer_error(started);

  ASSERT_TRUE(wait_for_updates(2));
  auto updates = session_updates();
  // Exactly two: the start's own update and one for the late change, in that order.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0]["session"]["instructions"].get<std::string>().find("late change"), std::string::npos);
  EXPECT_NE(updates[1]["session"]["instructions"].get<std::string>().find("Context: late change"), std::string::npos);
  EXPECT_EQ(h().realtime_server.connections().back().text_types().front(), "session.update");
  const auto r = record();
  EXPECT_EQ(r.answer_budget, 160u);
  // The mark must be down again once the change has been applied, so that it is not applied a
  // second time.
  EXPECT_FALSE(r.reapply_context);
  // One event belongs to the update command and the other to applying the context again in the
  // started session, as a start alone emits none.
  EXPECT_EQ(applied_events(), 2u);
  auto sources = json::Value::parse(ok("get_listen_context_sources"));
  EXPECT_EQ(sources["context"]["description"], "late change");
  EXPECT_EQ(sources["context"]["mode"], "general");
  ASSERT_TRUE(h().stop().ok);
}

}  // namespace
}  // namespace vrix
