// The résumé and context-document commands through the dispatcher, on a real resume.db in a
// temporary data directory, with the stand-in service on loopback for the summary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "base/sqlite.hpp"
#include "base/text.hpp"
#include "context_route.hpp"
#include "notes/resume/context_summary.hpp"
#include "notes/resume/resume_db.hpp"
#include "server.hpp"
#include "service.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kToken = "session-token";
// Commands that report a poisoned lock must answer exactly this text, so the test compares it
// whole.
constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
const std::string kPath(standin::kContextSummaryPath);

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Single quotes doubled, for test statements that splice a literal.
std::string sql_text(std::string_view s) {
  std::string out = "'";
  // Both branches build a std::string so that the conditional has one type. The text a'b comes out
  // as 'a''b'.
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Each test gets its own server, clock and app. Commands travel through the app's dispatcher,
// while the helpers write and read the same ResumeDb directly, so a test can lay down rows no
// command would make and check what a command left behind. Each helper takes the lock for its own
// call and drops it on return; a test that kept a guard across `ok` or `error` would hold the lock
// that the command needs.
class ResumeDocuments : public ::testing::Test {
 protected:
  // The routes and the token go in before the app exists, so the first command already finds a
  // complete service. `limits` reaches the app through its tuning, the server's address through
  // its configuration.
  explicit ResumeDocuments(notes::DocumentLimits limits = {}, fs::path root = {}) {
    standin::install_service_routes(server, model);
    model->add_token(kToken);
    auto registered = std::make_shared<notes::DocumentLimits>(limits);
    app = std::make_unique<test::TestApp>(test::TestAppOptions{
        .tuning = [registered](shell::Application& a) {
          a.tuning().set(registered);
        },
        .environment = [this](Config& c) { c.api_url = server.base_url(); },
        .root = std::move(root)});
    // This is the app's own store object, not a second connection. Swapping its clock under the
    // lock makes the `updatedAt` of a stored summary come from the time a test sets.
    db = app->app().state().get<notes::ResumeDb>();
    auto store = db->lock();
    (*store)->clock = clock;
  }
  // Ends the app while the server and the fixture's own hold on the store still exist. Member
  // order alone would release `db` before `app`.
  ~ResumeDocuments() override { app.reset(); }

  // ASSERT_ leaves only this helper, not the calling test: a failed statement marks the test
  // failed, but its later lines still run.
  void exec(std::string_view sql) {
    auto store = db->lock();
    ASSERT_TRUE(store);
    auto r = (*store)->db.exec(sql);
    ASSERT_TRUE(r) << r.error() << " in " << sql;
  }
  // Gives nullopt when the query finds no row. Integer columns come back as their decimal text,
  // which is how a test compares `updatedAt`.
  std::optional<std::string> text_of(std::string_view sql) {
    auto store = db->lock();
    return (*store)->db.query_text(sql).value();
  }
  std::int64_t count(std::string_view table) {
    auto store = db->lock();
    // The -1 stands for a query that gave no value, so it can't be mistaken for an empty table's
    // 0.
    return (*store)->db.query_int("SELECT count(*) FROM " + std::string(table)).value().value_or(-1);
  }

  // On a second call only the content changes: the row keeps its first file name and its
  // `updatedAt` of 11. It touches no summary, unlike the clear commands, so a test can pair any
  // document with any summary.
  void set_resume(std::string_view content, std::string_view file = "cv.pdf") {
    exec("INSERT INTO resume (id, fileName, content, updatedAt) VALUES (1, " + sql_text(file) + ", " + sql_text(content) +
         ", 11) ON CONFLICT(id) DO UPDATE SET content = excluded.content");
  }
  // The table hands out the id, so in a fresh database the first call makes attachment 1, the
  // second 2. Tests pass those numbers to `clear_context_attachment`.
  void add_attachment(std::string_view file, std::string_view content) {
    exec("INSERT INTO context_attachments (fileName, content, updatedAt) VALUES (" + sql_text(file) + ", " +
         sql_text(content) + ", 22)");
  }
  // REPLACE lets a loop put the summary back before each case, whether or not the last command
  // deleted it.
  void set_summary(std::string_view summary) {
    exec("INSERT OR REPLACE INTO context_summary (id, content, updatedAt) VALUES (1, " + sql_text(summary) + ", 33)");
  }
  std::optional<std::string> stored_summary() { return text_of("SELECT content FROM context_summary WHERE id = 1"); }

  // The exception unwinds through the guard while it holds the lock, and that is what poisons it.
  // Catching it here lets the test go on and see what later lock calls report.
  void poison() {
    try {
      auto store = db->lock();
      throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  // The raw JSON of a successful answer.
  std::string ok(const std::string& command, const std::string& args = "{}") {
    // The expectation doesn't stop the test: on failure the error's text is returned, and the
    // caller's own comparison then fails as well.
    auto a = app->invoke(command, args);
    EXPECT_TRUE(a.ok) << command << " " << args << ": " << a.value.text;
    return a.value.text;
  }
  std::string error(const std::string& command, const std::string& args = "{}") {
    auto a = app->invoke(command, args);
    EXPECT_FALSE(a.ok) << command << " " << args << ": " << a.value.text;
    // A command that succeeded by mistake yields an empty string, so its answer can't pass for an
    // error text.
    return a.ok ? std::string() : test::answer_error(a);
  }
  // Keeps a JSON null (no context) apart from a string, so nullopt and an empty text stay
  // different results.
  std::optional<std::string> context() {
    auto v = json::Value::parse(ok("get_resume_context"));
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
  }
  std::optional<std::string> ask(const std::string& args) {
    auto v = json::Value::parse(ok("get_ask_document_context", args));
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
  }
  // `extra` lands straight after the token's closing quote, so it must bring its own comma:
  // `,"description":null` gives {"token":"session-token","description":null}.
  std::string summarize_args(const std::string& extra = "") {
    return std::string(R"({"token":")") + kToken + "\"" + extra + "}";
  }

  standin::Server server;
  std::shared_ptr<standin::AccountModel> model = std::make_shared<standin::AccountModel>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<test::TestApp> app;
  std::shared_ptr<notes::ResumeDb> db;
};

// --- records and clears -------------------------------------------------------------------------

TEST_F(ResumeDocuments, ResumeStatusIsNullWithoutAResumeAndARecordInMemberOrderWithOne) {
  EXPECT_EQ(ok("get_resume_status"), "null");
  exec("INSERT INTO resume (id, fileName, content, updatedAt) VALUES (1, 'cv.pdf', 'text', 1700000000123)");
  EXPECT_EQ(ok("get_resume_status"), R"({"fileName":"cv.pdf","updatedAt":1700000000123,"thumbnail":null})");
  // A zero-length blob is not NULL, so it still gives a data URL, with nothing after the comma.
  exec("UPDATE resume SET thumbnail = X''");
  EXPECT_EQ(ok("get_resume_status"), R"({"fileName":"cv.pdf","updatedAt":1700000000123,"thumbnail":"data:image/png;base64,"})");
  // Five bytes make eight base64 characters with one `=` of padding. The last two, 47 FF, encode
  // as `R/8=`, which also pins the alphabet that uses `/`.
  exec("UPDATE resume SET thumbnail = X'89504E47FF'");
  EXPECT_EQ(ok("get_resume_status"),
            R"({"fileName":"cv.pdf","updatedAt":1700000000123,"thumbnail":"data:image/png;base64,iVBOR/8="})");
  // A thumbnail stored as text is not an image: the query fails instead of answering a wrong record.
  exec("UPDATE resume SET thumbnail = 'png'");
  EXPECT_NE(error("get_resume_status").find("thumbnail"), std::string::npos);
}

// The file names run b, a, d, so a list sorted by name would fail; only id order passes.
TEST_F(ResumeDocuments, AttachmentsListInIdOrderWithEveryMember) {
  EXPECT_EQ(ok("get_context_attachments"), "[]");
  add_attachment("b.docx", "second");
  exec("INSERT INTO context_attachments (fileName, content, updatedAt, thumbnail) VALUES ('a.pdf', 'x', 5, X'01')");
  add_attachment("c.png", "third");
  // Deletes the highest id on purpose: a plain integer key would hand 3 out again, and a stale id
  // held by a caller would then point at another document.
  exec("DELETE FROM context_attachments WHERE id = 3");
  add_attachment("d.png", "fourth");  // AUTOINCREMENT: 4, never the deleted 3
  EXPECT_EQ(ok("get_context_attachments"),
            R"([{"id":1,"fileName":"b.docx","updatedAt":22,"thumbnail":null},)"
            R"({"id":2,"fileName":"a.pdf","updatedAt":5,"thumbnail":"data:image/png;base64,AQ=="},)"
            R"({"id":4,"fileName":"d.png","updatedAt":22,"thumbnail":null}])");
}

TEST_F(ResumeDocuments, BothClearsDeleteTheSummaryEvenWhenThereIsNothingToRemove) {
  struct Case {
    const char* command;
    const char* args;
  };
  // The database is still empty here: no résumé, and no attachment 77. Both commands must
  // nevertheless answer null and drop the summary.
  for (Case c : {Case{"clear_resume", "{}"}, Case{"clear_context_attachment", R"({"attachmentId":77})"}}) {
    set_summary("S");
    EXPECT_EQ(ok(c.command, c.args), "null") << c.command;
    EXPECT_EQ(stored_summary(), std::nullopt) << c.command;
  }
  set_resume("cv");
  add_attachment("a.txt", "keep");
  add_attachment("b.txt", "drop");
  set_summary("S");
  EXPECT_EQ(ok("clear_context_attachment", R"({"attachmentId":2})"), "null");
  // The text also proves the summary is gone, since a stored "S" would have been returned in place
  // of the documents.
  EXPECT_EQ(context(), "User's CV/resume:\ncv\n\nAdditional context document (a.txt):\nkeep");
  set_summary("S");
  EXPECT_EQ(ok("clear_resume"), "null");
  EXPECT_EQ(ok("get_resume_status"), "null");
  EXPECT_EQ(context(), "Additional context document (a.txt):\nkeep");
}

// A clear is all or nothing: a document removed while its summary stayed would leave a summary
// that still describes it.
TEST_F(ResumeDocuments, AClearWhoseSummaryDeleteFailsLeavesTheDocumentStored) {
  set_resume("cv");
  add_attachment("a.txt", "x");
  set_summary("S");
  // The trigger fires per deleted row, so it needs the summary stored above. ABORT fails the
  // DELETE, and its message must show up in the command's error.
  exec("CREATE TRIGGER keep_summary BEFORE DELETE ON context_summary BEGIN SELECT RAISE(ABORT, 'summary kept'); END");
  EXPECT_NE(error("clear_resume").find("summary kept"), std::string::npos);
  EXPECT_NE(error("clear_context_attachment", R"({"attachmentId":1})").find("summary kept"), std::string::npos);
  EXPECT_EQ(count("resume"), 1);
  EXPECT_EQ(count("context_attachments"), 1);
  EXPECT_EQ(stored_summary(), "S");
}

// --- the listen session's context text ----------------------------------------------------------

TEST_F(ResumeDocuments, AStoredSummaryStandsInForTheDocumentsUnlessItIsBlank) {
  EXPECT_EQ(context(), std::nullopt);
  set_resume("cv");
  // The spaces and the line break must come back untouched: blankness is tested on the summary,
  // but the summary is not trimmed.
  set_summary(" S \n");
  EXPECT_EQ(context(), " S \n");
  // An ideographic space, a no-break space and a plain space: white space beyond ASCII counts as
  // blank too, so the documents are used instead.
  set_summary("\u3000\u00a0 ");
  EXPECT_EQ(context(), "User's CV/resume:\ncv");
}

// The listen context keeps blank documents, heading included, whereas the ask context drops them.
// Quotes, backslashes, control characters and emoji pass through the JSON answer and back without
// change.
TEST_F(ResumeDocuments, DocumentsAreFramedUnchangedBlankOnesIncluded) {
  set_resume(" \u00a0");
  EXPECT_EQ(context(), "User's CV/resume:\n \u00a0");
  add_attachment("q\"uo\\te\U0001F600.txt", "line\n\ttab \x01 \U0001F600");
  add_attachment("empty.txt", "");
  EXPECT_EQ(context(), "User's CV/resume:\n \u00a0\n\n"
                       "Additional context document (q\"uo\\te\U0001F600.txt):\nline\n\ttab \x01 \U0001F600\n\n"
                       "Additional context document (empty.txt):\n");
}

TEST_F(ResumeDocuments, TheContextIsCutToThirtyThousandCharactersAfterAWholeCharacter) {
  // Heading (18) + 29,981 letters + one four-byte character = 30,000 characters; then more text.
  const std::string kept = repeat("a", 29'981) + "\U0001F600";
  // In bytes the kept text is 18 + 29,981 + 4 = 30,003, so a cut at 30,000 bytes would split the
  // emoji after its first byte. The limit has to count characters.
  set_resume(kept + "bcd");
  add_attachment("a.txt", "never reached");
  auto text = context();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "User's CV/resume:\n" + kept);
  EXPECT_EQ(text::scalar_count(*text), 30'000u);
}

TEST_F(ResumeDocuments, APoisonedLockGivesNoContextAndFailsTheOtherCommands) {
  set_resume("cv");
  poison();
  // The one command that hides the failure: it answers null although a résumé is stored, where the
  // others below report the lock's error.
  EXPECT_EQ(ok("get_resume_context"), "null");
  struct Case {
    const char* command;
    std::string args;
  };
  const Case cases[] = {{"get_resume_status", "{}"},
                        {"clear_resume", "{}"},
                        {"get_context_attachments", "{}"},
                        {"clear_context_attachment", R"({"attachmentId":1})"},
                        {"get_ask_document_context", R"({"maxCharacters":100})"},
                        {"summarize_listen_context", summarize_args()}};
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), kPoisoned) << c.command;
  // The summary command needs the documents before it can build a request, so a failed lock must
  // send nothing.
  EXPECT_TRUE(server.requests_to(kPath).empty());
}

// --- the ask chat's document context ------------------------------------------------------------

TEST_F(ResumeDocuments, AskContextSharesTheBudgetBetweenTheDocuments) {
  // Fixed cost 18 + 37 + 2 = 57 of 107: the résumé keeps its 2 characters, the attachment 48.
  set_resume("ab");
  // That leaves 50 characters for the bodies. An even split would be 25 each; the résumé uses 2 of
  // its 25, and the other 23 pass to the attachment, making 48.
  add_attachment("a.pdf", repeat("x", 100));
  auto text = ask(R"({"maxCharacters":107})");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "User's CV/resume:\nab\n\nAdditional context document (a.pdf):\n" + repeat("x", 48));
  EXPECT_EQ(text::scalar_count(*text), 107u);
}

// The budget pays first for headings and the two-character separators, then the bodies share the
// rest evenly. What a short body doesn't need goes to longer ones, and a remainder goes to the
// earliest.
TEST_F(ResumeDocuments, AskContextWorkedExamples) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> attachments;
    std::uint64_t max;
    std::string expected;
  };
  const std::string h1 = "Additional context document (1.txt):\n";  // 37 characters each
  const std::string h2 = "Additional context document (2.txt):\n";
  const std::string h3 = "Additional context document (3.txt):\n";
  const std::string hundred = repeat("\u00e9", 100);  // two bytes each: the cut counts characters
  // In the second case the headings and separator cost 2 * 37 + 2 = 76 of 100, leaving 24: the
  // short body takes 10 and the long one 14. A budget of 0 still yields both headings, so the
  // answer can be longer than `maxCharacters`. In the 24,000 case one heading leaves 23,963
  // characters of body.
  const Case cases[] = {
      {"three bodies share 10 as 4, 3, 3",
       {{"1.txt", hundred}, {"2.txt", hundred}, {"3.txt", hundred}},
       3 * 37 + 4 + 10,
       h1 + repeat("\u00e9", 4) + "\n\n" + h2 + repeat("\u00e9", 3) + "\n\n" + h3 + repeat("\u00e9", 3)},
      {"a short body leaves its share to the long one",
       {{"a.txt", repeat("a", 200)}, {"b.txt", repeat("b", 10)}},
       100,
       "Additional context document (a.txt):\n" + repeat("a", 14) + "\n\nAdditional context document (b.txt):\n" +
           repeat("b", 10)},
      {"no room: the headings alone", {{"1.txt", hundred}, {"2.txt", hundred}}, 0, h1 + "\n\n" + h2},
      {"above 24,000 works to 24,000", {{"1.txt", repeat("z", 30'000)}}, 100'000, h1 + repeat("z", 24'000 - 37)},
      {"blank attachments are left out",
       {{"1.txt", "\u00a0\u3000 \n"}, {"2.txt", "body"}, {"3.txt", ""}},
       1000,
       h2 + "body"},
      {"only blank documents", {{"1.txt", " "}}, 1000, "null"},
  };
  for (const auto& c : cases) {
    // The table is emptied for each case but its ids keep rising; the expected texts depend on
    // names and order alone.
    exec("DELETE FROM context_attachments");
    for (const auto& [name, content] : c.attachments) add_attachment(name, content);
    auto text = ask(R"({"maxCharacters":)" + std::to_string(c.max) + "}");
    // A null answer is compared as the word "null", so the case with only blank documents fits the
    // same table.
    EXPECT_EQ(text.value_or("null"), c.expected) << c.name;
  }
}

TEST_F(ResumeDocuments, AskContextLeavesTheResumeOutOnlyWhenAskedTo) {
  set_resume("cv");
  add_attachment("a.txt", "doc");
  const std::string both = "User's CV/resume:\ncv\n\nAdditional context document (a.txt):\ndoc";
  EXPECT_EQ(ask(R"({"maxCharacters":1000})"), both);
  // An explicit null means the same as leaving the member out: the résumé is included.
  EXPECT_EQ(ask(R"({"maxCharacters":1000,"includeResume":null})"), both);
  EXPECT_EQ(ask(R"({"maxCharacters":1000,"includeResume":true})"), both);
  EXPECT_EQ(ask(R"({"maxCharacters":1000,"includeResume":false})"), "Additional context document (a.txt):\ndoc");
  exec("DELETE FROM context_attachments");
  // With the résumé left out and no attachments the answer is null, not an empty string. The blank
  // résumé below ends the same way.
  EXPECT_EQ(ask(R"({"maxCharacters":1000,"includeResume":false})"), std::nullopt);
  set_resume("\u3000");
  EXPECT_EQ(ask(R"({"maxCharacters":1000})"), std::nullopt);
  // The summary is never used here.
  set_resume("cv");
  set_summary("S");
  EXPECT_EQ(ask(R"({"maxCharacters":1000})"), "User's CV/resume:\ncv");
}

TEST_F(ResumeDocuments, BadArgumentsFailBeforeAnythingRuns) {
  set_resume("cv");
  set_summary("S");
  struct Case {
    const char* command;
    std::string args;
    const char* key;
  };
  // The large `attachmentId` is 2^63, one more than a signed 64-bit integer holds. 1.0 is refused
  // as well: a number written with a fraction is not taken as an integer, even when its value is
  // whole.
  const Case cases[] = {
      {"get_ask_document_context", R"({"maxCharacters":-1})", "maxCharacters"},
      {"get_ask_document_context", R"({"maxCharacters":1.5})", "maxCharacters"},
      {"get_ask_document_context", R"({"maxCharacters":"10"})", "maxCharacters"},
      {"get_ask_document_context", R"({})", "maxCharacters"},
      {"get_ask_document_context", R"({"maxCharacters":10,"includeResume":"no"})", "includeResume"},
      {"clear_context_attachment", R"({"attachmentId":"3"})", "attachmentId"},
      {"clear_context_attachment", R"({"attachmentId":9223372036854775808})", "attachmentId"},
      {"clear_context_attachment", R"({"attachmentId":1.0})", "attachmentId"},
      {"summarize_listen_context", R"({})", "token"},
      {"summarize_listen_context", R"({"token":null})", "token"},
      {"summarize_listen_context", std::string(R"({"token":")") + kToken + R"(","description":5})", "description"},
  };
  for (const auto& c : cases) {
    auto text = error(c.command, c.args);
    // The message has to name both the argument, in backquotes, and the command, so a caller can
    // tell which one was wrong.
    EXPECT_NE(text.find(std::string("`") + c.key + "`"), std::string::npos) << c.args << ": " << text;
    EXPECT_NE(text.find(c.command), std::string::npos) << c.args << ": " << text;
  }
  // A clear deletes the summary even when its id matches nothing, so a summary still in place
  // shows that no clear ran.
  EXPECT_EQ(stored_summary(), "S");
  EXPECT_TRUE(server.requests_to(kPath).empty());
}

// --- the summary ---------------------------------------------------------------------------------

TEST_F(ResumeDocuments, TheSummaryRequestCarriesTheDocumentsInKeyOrderWithItsHeadersInOrder) {
  set_resume("R \"quoted\" \\ \U0001F600");
  // Stored in the order b, a: the request must list attachments by id, not by name.
  add_attachment("b\x01.txt", "line\nnext");
  add_attachment("a.txt", "second");
  server.queue("POST", kPath, standin::Reply::json(200, R"({"summary":" S ","other":1})"));
  // Milliseconds since the epoch; the same number must appear in `updatedAt` once the reply is
  // stored.
  clock->set_wall(Clock::WallTime(std::chrono::milliseconds(1'700'000'000'123)));
  EXPECT_EQ(ok("summarize_listen_context", summarize_args(R"(,"description":" a ")")), R"(" S ")");

  auto requests = server.requests_to(kPath);
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, R"({"attachments":[{"content":"line\nnext","fileName":"b\u0001.txt"},)"
                    R"({"content":"second","fileName":"a.txt"}],"description":" a ",)"
                    "\"resumeText\":\"R \\\"quoted\\\" \\\\ \U0001F600\"}");
  EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + kToken);
  // `rfind(..., 0) == 0` tests for a prefix, so what follows the version and the space is left
  // open.
  EXPECT_EQ(r.header("x-app-client").value_or("").rfind("VrixApp/1.3.4 ", 0), 0u);
  EXPECT_EQ(r.header("content-type"), "application/json");
  std::vector<std::string> ours;
  // Other headers are skipped, so the check holds the relative order of these three and nothing
  // more.
  for (const auto& n : r.header_names())
    if (n == "authorization" || n == "x-app-client" || n == "content-type") ours.push_back(n);
  EXPECT_EQ(ours, (std::vector<std::string>{"authorization", "x-app-client", "content-type"}));

  EXPECT_EQ(stored_summary(), " S ");
  EXPECT_EQ(text_of("SELECT updatedAt FROM context_summary"), "1700000000123");
  EXPECT_EQ(context(), " S ");
}

TEST_F(ResumeDocuments, TheDescriptionAndABlankResumeAreSentAsTheRulesSay) {
  struct Case {
    const char* name;
    std::optional<std::string> resume;
    std::string extra_args;
    std::string expected_tail;  // the body after the attachments
  };
  const Case cases[] = {
      {"a white-space description is null", "cv", R"(,"description":"  \u00a0 ")", R"("description":null,"resumeText":"cv"})"},
      {"a null description", "cv", R"(,"description":null)", R"("description":null,"resumeText":"cv"})"},
      {"no description", "cv", "", R"("description":null,"resumeText":"cv"})"},
      {"a blank résumé is sent as it is", " \u3000", R"(,"description":"d")", "\"description\":\"d\",\"resumeText\":\" \u3000\"}"},
      {"no résumé", std::nullopt, "", R"("description":null,"resumeText":null})"},
  };
  // The non-blank attachment gives every case something to summarise; without it, the blank and
  // the missing résumé would send no request at all.
  for (const auto& c : cases) {
    exec("DELETE FROM resume");
    if (c.resume) set_resume(*c.resume);
    exec("DELETE FROM context_attachments");
    add_attachment("a.txt", "x");
    // Dropping earlier requests lets each case expect exactly one. No reply is queued, so the
    // server's installed route answers.
    server.clear_requests();
    ok("summarize_listen_context", summarize_args(c.extra_args));
    auto requests = server.requests_to(kPath);
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].body, R"({"attachments":[{"content":"x","fileName":"a.txt"}],)" + c.expected_tail) << c.name;
  }
}

TEST_F(ResumeDocuments, NothingToSummariseSendsNothingAndDeletesTheSummary) {
  // Two ways of having nothing: no résumé at all, and one holding only white space. With no
  // attachments either, the command succeeds with null instead of failing.
  for (std::optional<std::string> resume : {std::optional<std::string>(), std::optional<std::string>("\u00a0 \n")}) {
    exec("DELETE FROM resume");
    if (resume) set_resume(*resume);
    set_summary("S");
    EXPECT_EQ(ok("summarize_listen_context", summarize_args()), "null");
    EXPECT_EQ(stored_summary(), std::nullopt);
  }
  EXPECT_TRUE(server.requests_to(kPath).empty());
}

TEST_F(ResumeDocuments, AFailedSummaryLeavesTheStoredOneAsItWas) {
  set_resume("cv");
  struct Case {
    const char* name;
    std::optional<standin::Reply> reply;  // none: the route is left to the stand-in's own handler
    std::string token;
    std::string expected;
  };
  // Builds a reply with any body, including an empty one or one that is not JSON.
  auto raw = [](unsigned status, std::string body) {
    standin::Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  // A 2xx reply that is valid JSON but has no usable summary gives this one text, whether the
  // member is blank, of the wrong type or missing, or the reply is not an object.
  const std::string kInvalid(notes::kInvalidSummaryText);
  const Case cases[] = {
      {"403 with code and message", standin::Reply::json(403, R"({"code":"C","message":"M"})"), kToken, "C: M (403 Forbidden)"},
      {"502 with an empty body", raw(502, ""), kToken, "Chat API error: 502 Bad Gateway \u2014 "},
      {"a 2xx body that is not JSON", raw(200, "<html>"), kToken, "error decoding response body: not valid JSON (6 bytes)"},
      {"a blank summary", standin::Reply::json(200, R"({"summary":" \u00a0\u3000"})"), kToken, kInvalid},
      {"a summary that is not a string", standin::Reply::json(200, R"({"summary":5})"), kToken, kInvalid},
      {"no summary member", standin::Reply::json(200, R"({"text":"S"})"), kToken, kInvalid},
      {"not an object", standin::Reply::json(200, R"(["summary"])"), kToken, kInvalid},
      {"the stand-in refuses an unknown token", std::nullopt, "unknown", "Chat API error: 401 Unauthorized \u2014 {\"error\":\"unauthorized\"}"},
  };
  for (const auto& c : cases) {
    set_summary("OLD");
    // Without a queued reply the installed route checks the token itself, which is how the 401
    // case gets its answer.
    if (c.reply) server.queue("POST", kPath, *c.reply);
    EXPECT_EQ(error("summarize_listen_context", R"({"token":")" + c.token + "\"}"), c.expected) << c.name;
    EXPECT_EQ(stored_summary(), "OLD") << c.name;
  }
}

TEST_F(ResumeDocuments, ATokenThatWouldSplitTheHeaderFailsBeforeAnythingIsSent) {
  set_resume("cv");
  // The NUL case passes its length, since a string built from the bare literal would end at "a".
  for (const std::string& token : {std::string("a\rb"), std::string("a\nX-Evil: 1"), std::string("a\0b", 3)}) {
    json::Value args{{"token", token}};
    // Writing the arguments as JSON escapes the control characters, so the token reaches the
    // command intact and it is the header check that refuses it.
    auto text = error("summarize_listen_context", json::write(args));
    EXPECT_EQ(text, "error building request: header `Authorization` holds a line break or NUL");
  }
  EXPECT_TRUE(server.requests_to(kPath).empty());
}

TEST_F(ResumeDocuments, ADocumentChangedWhileTheRequestIsInFlightKeepsTheReplyFromBeingStored) {
  set_resume("cv");
  add_attachment("a.txt", "x");
  // Two signals fix the order: the request has arrived, then the document is cleared, then the
  // reply may leave.
  auto arrived = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::promise<void>>();
  // The release is a shared future so that the handler can be copied; a plain future can only be
  // moved.
  server.on("POST", kPath, [arrived, released = release->get_future().share()](const standin::RecordedRequest&) {
    arrived->set_value();
    // The wait is bounded so that a test which stops early at a failed ASSERT_ doesn't leave the
    // handler waiting for good.
    released.wait_for(10s);
    return standin::Reply::json(200, R"({"summary":"stale"})");
  });
  auto pending = app->invoke_async("summarize_listen_context", summarize_args());
  // Once the request is here the command has read the documents, so the clear that follows is
  // certain to come after that read.
  ASSERT_EQ(arrived->get_future().wait_for(10s), std::future_status::ready);
  // Must succeed while the other command still waits for its reply, so the store's lock can't be
  // held across the request.
  EXPECT_EQ(ok("clear_context_attachment", R"({"attachmentId":1})"), "null");
  release->set_value();
  ASSERT_EQ(pending.wait_for(20s), std::future_status::ready);
  auto answer = pending.get();
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(test::answer_error(answer), notes::kDocumentsChangedText);
  // The clear deleted the summary, and the late reply, written for two documents, must not put one
  // back.
  EXPECT_EQ(stored_summary(), std::nullopt);
  EXPECT_EQ(context(), "User's CV/resume:\ncv");
}

class ResumeDocumentsShortLimit : public ResumeDocuments {
 protected:
  // The connect limit stays far above the total, so the 300 ms total is the one that ends the
  // request.
  ResumeDocumentsShortLimit() : ResumeDocuments(notes::DocumentLimits{.summary_connect = 15s, .summary_total = 300ms}) {}
};

TEST_F(ResumeDocumentsShortLimit, AStalledReplyFailsAtTheTotalLimit) {
  set_resume("cv");
  set_summary("OLD");
  standin::Reply stall;
  // The server takes the request but doesn't complete a reply, so only the client's own limit can
  // end the wait.
  stall.stall = true;
  server.queue("POST", kPath, stall);
  auto text = error("summarize_listen_context", summarize_args());
  EXPECT_EQ(text, "error sending request for url (" + server.base_url() + kPath + "): operation timed out after 300 ms");
  EXPECT_EQ(stored_summary(), "OLD");
}

TEST(ResumeDocumentsOffline, ARefusedConnectionFailsWithTheClientsText) {
  // A port that was free a moment ago: nothing listens there.
  std::string base;
  {
    // Taking the address from a live server gives a valid port, and leaving the block shuts that
    // server down before the app uses it.
    standin::Server gone;
    base = gone.base_url();
  }
  test::TestApp t(test::TestAppOptions{.environment = [base](Config& c) { c.api_url = base; }});
  {
    // The block gives up the lock before the command runs. The rows go in by position, so the
    // fifth résumé value is the NULL thumbnail.
    auto store = t.app().state().get<notes::ResumeDb>()->lock();
    ASSERT_TRUE((*store)->db.exec("INSERT INTO resume VALUES (1, 'cv', 'text', 1, NULL);"
                                  "INSERT INTO context_summary VALUES (1, 'OLD', 1)"));
  }
  auto a = t.invoke("summarize_listen_context", R"({"token":"t"})");
  ASSERT_FALSE(a.ok);
  // Only the start is compared, because the reason after the colon depends on the client and the
  // platform.
  EXPECT_TRUE(test::answer_error(a).starts_with("error sending request for url (" + base + kPath + "): "))
      << test::answer_error(a);
  EXPECT_EQ(t.invoke("get_resume_context").value.text, R"("OLD")");
}

// --- start-up on files of earlier versions --------------------------------------------------------

fs::path resume_file(const fs::path& root) { return root / "data" / "app.vrix.desktop" / "resume.db"; }

// A data directory whose resume.db an earlier version left as `sql` makes it.
fs::path root_with_old_resume_db(std::string_view sql) {
  // The connection closes on return, so the app is the only one to have the file open when it
  // starts.
  auto root = test::make_temp_root();
  fs::create_directories(resume_file(root).parent_path());
  auto db = sqlite::Connection::open(resume_file(root)).value();
  auto r = db.exec(sql);
  EXPECT_TRUE(r) << r.error();
  return root;
}

// Start-up has to add the missing column to an existing table without losing its row: name, time
// and content are read back as they were.
TEST(ResumeDatabase, AFourColumnResumeTableGainsTheThumbnailAndReadsItAsNull) {
  auto root = root_with_old_resume_db(
      "CREATE TABLE resume (id INTEGER PRIMARY KEY CHECK (id = 1), fileName TEXT NOT NULL, "
      "content TEXT NOT NULL, updatedAt INTEGER NOT NULL);"
      "INSERT INTO resume VALUES (1, 'old.pdf', 'old text', 42)");
  test::TestApp t(test::TestAppOptions{.root = root});
  EXPECT_EQ(t.invoke("get_resume_status").value.text, R"({"fileName":"old.pdf","updatedAt":42,"thumbnail":null})");
  EXPECT_EQ(t.invoke("get_resume_context").value.text, R"("User's CV/resume:\nold text")");
}

TEST(ResumeDatabase, ANegativeSchemaVersionActsAsZero) {
  // The table already has today's shape, so the version number alone decides what start-up does.
  // Treated as 0, -3 leads to the step that empties the summaries and sets the version to 1.
  auto root = root_with_old_resume_db(
      "CREATE TABLE context_summary (id INTEGER PRIMARY KEY CHECK (id = 1), content TEXT NOT NULL, "
      "updatedAt INTEGER NOT NULL);"
      "INSERT INTO context_summary VALUES (1, 'old summary', 5);"
      "PRAGMA user_version = -3");
  { test::TestApp t(test::TestAppOptions{.root = root}); }
  // The app ran and ended inside its own block, so this fresh connection reads what start-up left
  // in the file.
  auto db = sqlite::Connection::open(resume_file(root)).value();
  EXPECT_EQ(db.query_int("SELECT count(*) FROM context_summary").value(), 0);
  EXPECT_EQ(db.query_int("PRAGMA user_version").value(), 1);
}

}  // namespace
}  // namespace vrix
