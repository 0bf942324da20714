// Importing picked files as the résumé or as context documents, through the dispatcher on a real
// resume.db, with the stand-in service's vision route on loopback for images.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "account/service_api.hpp"
#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "notes/resume/context_summary.hpp"
#include "notes/resume/document_extraction.hpp"
#include "notes/resume/image_transcription.hpp"
#include "notes/resume/resume_db.hpp"
#include "chat_routes.hpp"
#include "question_detection_route.hpp"
#include "server.hpp"
#include "service.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The constructor registers this value with the service model, so requests built by signed_in()
// carry a bearer token the service knows.
constexpr const char* kToken = "session-token";
const std::string kVision(standin::kVisionPath);

// Writes a string as a JSON literal, quotes and escapes included, so that paths, tokens and the
// instruction can be spliced into hand-built JSON text.
std::string quoted(const std::string& s) { return json::write(json::Value(s)); }

// A docx made by tests/support/make_docx.py from paragraphs.
std::string make_docx(const fs::path& dir, const std::vector<std::string>& paragraphs) {
  // Paragraphs go into the XML unescaped, so they must not contain characters such as < or &.
  std::string xml = "<?xml version=\"1.0\"?>\n<w:document><w:body>";
  for (const auto& p : paragraphs) xml += "<w:p><w:r><w:t xml:space=\"preserve\">" + p + "</w:t></w:r></w:p>";
  xml += "</w:body></w:document>";
  // Both names are fixed, so a second call in the same directory overwrites the first one's files.
  // That does no harm, because the finished document is returned as bytes.
  const fs::path in = dir / "document.xml", out = dir / "made.docx";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the script reads it.
  std::ofstream(in, std::ios::binary) << xml;
  // The shell splits this line at spaces, so dir has to be a plain path. A picked name with a
  // space, such as "Lebenslauf Ünal.docx", never gets here, since docx() passes only the
  // directory.
  const std::string command =
      "python3 " VRIX_SOURCE_DIR "/tests/support/make_docx.py deflate < " + in.string() + " > " + out.string();
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream f(out, std::ios::binary);
  std::stringstream bytes;
  bytes << f.rdbuf();
  return bytes.str();
}

// The smallest PNG: one opaque pixel.
const std::string kPng = [] {
  auto bytes = base64::decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==");
  return std::string(bytes->begin(), bytes->end());
}();

// Gives each test its own loopback service, an application on a fresh root and a handle to that
// application's database. Tests run commands through call() and its wrappers, then look at the
// tables directly with SQL.
class DocumentImport : public ::testing::Test {
 protected:
  // The routes and the token are in place before the application starts, and start() needs the
  // address of the running server.
  DocumentImport() {
    standin::install_service_routes(server, model);
    model->add_token(kToken);
    start(server.base_url(), test::make_temp_root());
    files = app->root() / "picked";
    fs::create_directories(files);
  }
  // A destructor body runs before the members are destroyed, so the application shuts down while
  // the server and the model still exist.
  ~DocumentImport() override { app.reset(); }

  // (Re)starts the application on `root` with the service at `api_url`.
  void start(const std::string& api_url, fs::path root) {
    // The handle is shared ownership, so it is dropped before the application; otherwise the
    // fixture would keep the old database alive while the new application opens the same root.
    db.reset();
    app.reset();
    auto limits = std::make_shared<notes::DocumentLimits>();
    // The idle bound is far below the total, so a reply that stalls ends after about 400 ms
    // instead of 10 s. Delays between the chunks of a good reply, 20 ms below, must stay under it.
    limits->vision_connect = 2s;
    limits->vision_idle = 400ms;
    limits->vision_total = 10s;
    app = std::make_unique<test::TestApp>(
        test::TestAppOptions{.tuning = [limits](shell::Application& a) { a.tuning().set(limits); },
                             .environment = [api_url](Config& c) { c.api_url = api_url; },
                             .root = root});
    // Has to be fetched again after each start, because the handle belongs to the state of the
    // application just created.
    db = app->app().state().get<notes::ResumeDb>();
  }

  // Replaces a file of the same name. The stream is a temporary, so the bytes are on disk before
  // the path is returned.
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = files / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path docx(const std::string& name, const std::vector<std::string>& paragraphs) {
    return write(name, make_docx(files, paragraphs));
  }
  // token_json is raw JSON, not a plain string. That lets a test send null, an empty string or
  // escape sequences; an empty token_json leaves the key out altogether.
  static std::string args(const fs::path& path, const std::string& token_json = "") {
    std::string a = "{\"filePath\":" + quoted(path.string());
    if (!token_json.empty()) a += ",\"token\":" + token_json;
    return a + "}";
  }
  static std::string signed_in(const fs::path& path) { return args(path, quoted(kToken)); }

  // ASSERT leaves only this helper when the statement fails; the calling test goes on with the
  // failure recorded.
  void exec(std::string_view sql) {
    auto store = db->lock();
    // The lock lasts until the helper returns, so no test still holds it when it invokes a
    // command.
    auto r = (*store)->db.exec(sql);
    ASSERT_TRUE(r) << r.error();
  }
  std::optional<std::string> text_of(std::string_view sql) {
    auto store = db->lock();
    return (*store)->db.query_text(sql).value();
  }
  // Returns -1 when the query yields no value, so a missing row or a NULL cannot pass for a count
  // of 0.
  std::int64_t count(std::string_view sql) {
    auto store = db->lock();
    return (*store)->db.query_int(sql).value().value_or(-1);
  }
  // Every row of both document tables and the summary, to see that a failure changed nothing.
  std::string snapshot() {
    auto store = db->lock();
    // group_concat over no rows is NULL, and NULL joined to anything is NULL, so each part has its
    // own coalesce; without it one empty table would blank the whole text. Right after seed() the
    // result is "old.pdf|old cv|5|0102#1|a.txt|kept#S".
    return (*store)->db
        .query_text(
            "SELECT coalesce((SELECT group_concat(fileName || '|' || content || '|' || updatedAt || '|' || "
            "coalesce(hex(thumbnail), 'null'), ';') FROM resume), '') || '#' || coalesce((SELECT "
            "group_concat(id || '|' || fileName || '|' || content, ';') FROM context_attachments), '') || '#' || "
            "coalesce((SELECT content FROM context_summary), '')")
        .value()
        .value_or("");
  }
  // Puts a row in each of the three tables, so that a replaced résumé, an added attachment and a
  // dropped summary each change the snapshot.
  void seed() {
    exec("INSERT INTO resume (id, fileName, content, updatedAt, thumbnail) VALUES (1, 'old.pdf', 'old cv', 5, X'0102')");
    exec("INSERT INTO context_attachments (fileName, content, updatedAt) VALUES ('a.txt', 'kept', 6)");
    exec("INSERT INTO context_summary (id, content, updatedAt) VALUES (1, 'S', 7)");
  }

  shell::CommandAnswer call(const std::string& command, const std::string& a) { return app->invoke(command, a); }
  // Returns a null value after an unexpected failure, so the test records it with the command and
  // its arguments and carries on.
  json::Value ok(const std::string& command, const std::string& a) {
    auto answer = call(command, a);
    EXPECT_TRUE(answer.ok) << command << " " << a << ": " << answer.value.text;
    return answer.ok ? test::answer_value(answer) : json::Value();
  }
  // An unexpected success gives an empty string, which then also fails the caller's comparison
  // with the expected text.
  std::string error(const std::string& command, const std::string& a) {
    auto answer = call(command, a);
    EXPECT_FALSE(answer.ok) << command << " " << a << ": " << answer.value.text;
    return answer.ok ? std::string() : test::answer_error(answer);
  }
  // The error of both commands, which must agree, and the documents unchanged by either.
  std::string both_fail(const std::string& a) {
    seed_once();
    // One snapshot, taken after seeding, serves for both commands, so the comparison at the end
    // catches a change made by either.
    const std::string before = snapshot();
    std::string r = error("upload_resume", a);
    EXPECT_EQ(error("upload_context_attachment", a), r) << a;
    EXPECT_EQ(snapshot(), before) << a;
    return r;
  }
  // Lets both_fail() run many times in one test. A direct call to seed() does not set the flag, so
  // a test that uses it must not call both_fail() as well.
  void seed_once() {
    if (!seeded_) seed();
    seeded_ = true;
  }

  // Declared first and therefore destroyed last, after everything that may still refer to it.
  standin::Server server;
  std::shared_ptr<standin::AccountModel> model = std::make_shared<standin::AccountModel>();
  std::unique_ptr<test::TestApp> app;
  std::shared_ptr<notes::ResumeDb> db;
  fs::path files;
  bool seeded_ = false;
};

// --- Word documents ------------------------------------------------------------------------------

TEST_F(DocumentImport, AWordResumeReplacesAThumbnailedOneAndDropsTheSummary) {
  // The seeded résumé has the thumbnail 0102 and there is a summary, so both removals checked
  // below have something to remove.
  seed();
  auto path = docx("Lebenslauf Ünal.docx", {"  Hello", "World  "});
  auto answer = call("upload_resume", args(path));
  ASSERT_TRUE(answer.ok) << answer.value.text;
  auto status = test::answer_value(answer);
  // Position 0 makes this a prefix check. It fixes the order of the keys and the unescaped name in
  // the raw text, while the time that follows may vary.
  EXPECT_EQ(answer.value.text.find(R"({"fileName":"Lebenslauf Ünal.docx","updatedAt":)"), 0u) << answer.value.text;
  EXPECT_TRUE(status["thumbnail"].is_null());
  // Read after the upload, so the stored time in milliseconds cannot be later. The lower bound
  // allows a slow run one minute.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(status["updatedAt"].get<std::int64_t>(), now);
  EXPECT_GT(status["updatedAt"].get<std::int64_t>(), now - 60'000);
  // The XML declaration's line break and the paragraphs' ends are trimmed away; the inside is kept.
  EXPECT_EQ(text_of("SELECT content FROM resume"), "Hello\nWorld");
  EXPECT_EQ(count("SELECT count(*) FROM resume WHERE thumbnail IS NULL"), 1);
  EXPECT_EQ(count("SELECT updatedAt FROM resume"), status["updatedAt"].get<std::int64_t>());
  EXPECT_EQ(count("SELECT count(*) FROM context_summary"), 0);
  // The upload's answer and a later status query must be the same text, byte for byte.
  EXPECT_EQ(call("get_resume_status", "{}").value.text, answer.value.text);
}

TEST_F(DocumentImport, AttachmentsGetRisingIdsAlsoForTheSameFileAndAfterADelete) {
  // One file is uploaded three times. Ids 1 and 2 are given out, 2 is deleted, and the next must
  // be 3; a plain SQLite rowid would be the highest id plus one, which is 2 again.
  auto path = docx("notes.docx", {"same"});
  auto first = call("upload_context_attachment", args(path));
  auto second = ok("upload_context_attachment", args(path));
  EXPECT_EQ(first.value.text.find(R"({"id":1,"fileName":"notes.docx","updatedAt":)"), 0u) << first.value.text;
  EXPECT_EQ(second["id"], 2);
  EXPECT_TRUE(second["thumbnail"].is_null());
  ok("clear_context_attachment", R"({"attachmentId":2})");
  // No summary exists so far, so one is added for the last upload to clear.
  exec("INSERT INTO context_summary (id, content, updatedAt) VALUES (1, 'S', 7)");
  EXPECT_EQ(ok("upload_context_attachment", args(path))["id"], 3);
  EXPECT_EQ(count("SELECT count(*) FROM context_summary"), 0);
  EXPECT_EQ(text_of("SELECT group_concat(id || ':' || content, ',') FROM context_attachments"), "1:same,3:same");
}

TEST_F(DocumentImport, AFailingSummaryClearStoresNothing) {
  seed();
  // The trigger fires per deleted row, so it needs the summary row from seed(). The upload then
  // fails at the summary, and the unchanged snapshot shows that the document is not stored without
  // it.
  exec("CREATE TRIGGER keep_summary BEFORE DELETE ON context_summary BEGIN SELECT RAISE(ABORT, 'summary kept'); END");
  auto path = docx("new.docx", {"new"});
  const std::string before = snapshot();
  for (const char* command : {"upload_resume", "upload_context_attachment"}) {
    EXPECT_NE(error(command, args(path)).find("summary kept"), std::string::npos) << command;
    EXPECT_EQ(snapshot(), before) << command;
  }
}

TEST_F(DocumentImport, AWordDocumentWithoutTextOrBrokenFailsAndKeepsEverything) {
  // Paragraphs of a space and a tab leave nothing after trimming, which counts as no text rather
  // than as an empty document.
  EXPECT_EQ(both_fail(args(docx("blank.docx", {" ", "\t"}))), notes::kNoTextFoundText);
  // The bytes begin with the signature of a zip entry, but no archive follows. Only the start of
  // the message is compared, because the rest depends on how the archive reader describes the
  // damage.
  EXPECT_EQ(both_fail(args(write("renamed.docx", "PK\x03\x04 not really"))).find("invalid Zip archive: "), 0u);
}

// --- names, reads and types ----------------------------------------------------------------------

TEST(DocumentNames, LastOrdinaryComponentAndLowerCasedExtension) {
  struct Case {
    std::string path;
    notes::PathName name;
  };
  // "." components and trailing slashes are skipped, but a path that ends in ".." or has no
  // ordinary component is named "document". A leading dot or a final dot gives no extension.
  // Lower-casing covers Unicode but touches only the extension, and the invalid byte E9 becomes
  // U+FFFD, written EF BF BD.
  const Case cases[] = {
      {"/Users/ana/CV.PDF", {"CV.PDF", "pdf"}},
      {"/tmp/report", {"report", ""}},
      {"/tmp/archive.tar.gz", {"archive.tar.gz", "gz"}},
      {"/tmp/.docx", {".docx", ""}},
      {"/tmp/.profile", {".profile", ""}},
      {"/tmp/x.", {"x.", ""}},
      {"a/./b.docx", {"b.docx", "docx"}},
      {"a//b.DOCX//", {"b.DOCX", "docx"}},
      {"a/.", {"a", ""}},
      {"./cv.png", {"cv.png", "png"}},
      {"/tmp/ŞEKİL.JPEG", {"ŞEKİL.JPEG", "jpeg"}},
      {"/tmp/x.ΣΊ", {"x.ΣΊ", "σί"}},
      {std::string("/tmp/caf\xE9.docx"), {"caf\xEF\xBF\xBD.docx", "docx"}},
      {"", {"document", ""}},
      {"/", {"document", ""}},
      {".", {"document", ""}},
      {"..", {"document", ""}},
      {"/tmp/..", {"document", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(notes::file_name_and_extension(c.path), c.name) << c.path;
}

TEST_F(DocumentImport, ReadFailuresAndUnsupportedTypesAreTheirOwnTexts) {
  // A plain open of a pipe for reading waits for a writer, so a command that opened the file
  // before checking its type would hang here.
  ASSERT_EQ(::mkfifo((files / "pipe.docx").c_str(), 0600), 0);
  fs::create_directories(files / "folder.pdf");
  {
    // Sparse: the size is past the limit without writing 100 MB.
    std::ofstream(files / "huge.png");
    // One byte past the limit is refused for its size. The file of exactly the limit below gets as
    // far as the type check, so the limit itself is still allowed.
    fs::resize_file(files / "huge.png", notes::kMaxImportBytes + 1);
    std::ofstream(files / "limit.xyz");
    fs::resize_file(files / "limit.xyz", notes::kMaxImportBytes);
  }
  write("report", "r");
  write("archive.tar.gz", "gz");
  write(".docx", "hidden");
  write("unreadable.docx", "x");
  ::chmod((files / "unreadable.docx").c_str(), 0);
  // Root ignores permission bits and could read the file, so that case is added only for other
  // users.
  const bool root_reads_anything = ::geteuid() == 0;

  struct Case {
    std::string file;
    std::string text;
  };
  // The order of the checks shows in the texts: "missing.weird" reports the missing file and not
  // its type, and "huge.png" reports its size although its type is supported.
  std::vector<Case> cases = {
      {"missing.docx", "No such file or directory (os error 2)"},
      {"missing.png", "No such file or directory (os error 2)"},
      {"missing.weird", "No such file or directory (os error 2)"},
      {"pipe.docx", std::string(notes::kNotRegularFileText)},
      {"folder.pdf", std::string(notes::kNotRegularFileText)},
      {"huge.png", std::string(notes::kFileTooLargeText)},
      {"limit.xyz", notes::unsupported_type_text("xyz")},
      {"report", "Unsupported file type \".\" — please upload a PDF, Word (.docx), or image (JPG/PNG/WEBP) document."},
      {"archive.tar.gz", notes::unsupported_type_text("gz")},
      {".docx", notes::unsupported_type_text("")},
  };
  if (!root_reads_anything) cases.push_back({"unreadable.docx", "Permission denied (os error 13)"});
  // A token is always sent, so an image case cannot fail merely because the user is signed out.
  for (const auto& c : cases) EXPECT_EQ(both_fail(signed_in(files / c.file)), c.text) << c.file;
  EXPECT_EQ(both_fail(signed_in("")), "No such file or directory (os error 2)");
  EXPECT_TRUE(server.requests_to(kVision).empty());
}

TEST_F(DocumentImport, ArgumentsAreCheckedBeforeAnyWork) {
  seed();
  const std::string before = snapshot();
  struct Case {
    const char* args;
    const char* key;
  };
  // A missing key, null and a number are refused alike. In the last case the path is a proper
  // string, so only the token's type can be at fault.
  for (Case c : {Case{"{}", "filePath"}, Case{R"({"filePath":null})", "filePath"}, Case{R"({"filePath":5})", "filePath"},
                 Case{R"({"filePath":"/x.png","token":7})", "token"}}) {
    for (const char* command : {"upload_resume", "upload_context_attachment"}) {
      std::string text = error(command, c.args);
      EXPECT_EQ(text.find(std::string("invalid args `") + c.key + "` for command `" + command + "`"), 0u) << text;
    }
  }
  EXPECT_EQ(snapshot(), before);
}

// --- images --------------------------------------------------------------------------------------

TEST_F(DocumentImport, AnImageIsTranscribedWithTheExactRequest) {
  // The upper-case extension must still lead to image/png, while the stored name keeps its
  // spelling.
  auto path = write("scan.PNG", kPng);
  auto status = ok("upload_context_attachment", signed_in(path));
  EXPECT_EQ(status["fileName"], "scan.PNG");
  EXPECT_TRUE(status["thumbnail"].is_null());
  // No reply was queued, so this text comes from the vision route's default answer.
  auto stored = text_of("SELECT content FROM context_attachments").value();
  EXPECT_EQ(stored.find("Jane Doe"), 0u) << stored;
  EXPECT_NE(stored.find("Software Engineer"), std::string::npos) << stored;
  auto requests = server.requests_to(kVision);
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  // The whole body is compared as text, which fixes the key order, the absence of spaces and the
  // form of the number 0.3 as well as the values.
  EXPECT_EQ(r.body, R"({"detail":"low","imageData":"data:image/png;base64,)" + base64::encode(kPng) +
                        R"(","maxTokens":3000,"prompt":)" + quoted(std::string(notes::kTranscriptionInstruction)) +
                        R"(,"temperature":0.3})");
  EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(r.header("X-App-Client"), account::app_client_value());
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  auto names = r.header_names();
  // A name that is not in the list gives the list's size, so the order checks rely on the value
  // checks above to prove that each header is there.
  auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("authorization"), at("x-app-client"));
  EXPECT_LT(at("x-app-client"), at("content-type"));
  for (const auto& n : names) EXPECT_EQ(n.find("usage"), std::string::npos) << n;

  // Each image type is sent with its own MIME type.
  for (auto [file, mime] : {std::pair{"p.jpg", "image/jpeg"}, {"p.JPEG", "image/jpeg"}, {"p.webp", "image/webp"}}) {
    // The content is just the three bytes "img", encoded as aW1n, so the MIME type can only come
    // from the extension, whatever its case.
    ok("upload_resume", signed_in(write(file, "img")));
    auto body = json::Value::parse(server.requests_to(kVision).back().body);
    EXPECT_EQ(body["imageData"], std::string("data:") + mime + ";base64,aW1n") << file;
  }
}

TEST_F(DocumentImport, TheInstructionIsOneFixedEnglishText) {
  // Two bytes more than characters means the text is not pure ASCII: it has one three-byte
  // character or two two-byte ones. Both counts change if someone swaps typographic marks for
  // plain ones.
  EXPECT_EQ(text::scalar_count(notes::kTranscriptionInstruction), 252u);
  EXPECT_EQ(notes::kTranscriptionInstruction.size(), 254u);
}

TEST_F(DocumentImport, AnImageNeedsAToken) {
  auto path = write("cv.jpg", "jpeg bytes");
  // These stand for no token key, a null token and an empty token; all three count as signed out.
  for (std::string token : {"", "null", "\"\""})
    EXPECT_EQ(both_fail(args(path, token)), notes::kSignInToTranscribeText) << token;
  EXPECT_TRUE(server.requests_to(kVision).empty());
}

TEST_F(DocumentImport, ServiceRepliesAndTheirTexts) {
  auto path = write("cv.webp", "webp");
  // Joins the fragments into one stream body; done set to false leaves out the closing line.
  auto stream = [](std::vector<std::string> deltas, bool done = true) {
    std::string out;
    for (const auto& d : deltas) out += standin::openai_delta_line(d);
    if (done) out += standin::kDoneLine;
    return out;
  };
  // The last case cuts this line one past C3, between the two bytes of é, so a decoder that
  // handled each chunk alone would damage the character.
  const std::string e_line = standin::openai_delta_line("caf\xC3\xA9");
  struct Case {
    std::string label;
    standin::Reply reply;
    std::optional<std::string> content;  // stored, or
    std::string error;                   // the failure
  };
  std::vector<Case> cases;
  cases.push_back({"403", standin::Reply::json(403, R"({"message":"no"})"), std::nullopt, "Vision transcription failed: 403 Forbidden"});
  cases.push_back({"599", standin::Reply::json(599, "{}"), std::nullopt, "Vision transcription failed: 599 <unknown status code>"});
  // A stream that just ends is accepted without its closing line, and the joined text " kept text"
  // is stored trimmed.
  cases.push_back({"no end line", standin::event_stream_reply(stream({" kept ", "text"}, false)), "kept text", ""});
  cases.push_back({"no content", standin::event_stream_reply(stream({})), std::nullopt, std::string(notes::kNoTextFoundText)});
  // U+2003 is a wide space outside ASCII, so trimming has to know Unicode white space to find this
  // reply empty.
  cases.push_back({"white space only", standin::event_stream_reply(stream({" \n", "\u2003\t"})), std::nullopt,
                   std::string(notes::kNoTextFoundText)});
  cases.push_back({"é split over two chunks",
                   standin::event_stream_reply(e_line + std::string(standin::kDoneLine), {e_line.find('\xC3') + 1}, 20ms),
                   "caf\xC3\xA9", ""});
  for (auto& c : cases) {
    seed_once();
    // Taken anew in each round, because the successful cases add attachments.
    const std::string before = snapshot();
    server.queue("POST", kVision, c.reply);
    auto answer = call("upload_context_attachment", signed_in(path));
    if (c.content) {
      ASSERT_TRUE(answer.ok) << c.label << ": " << answer.value.text;
      EXPECT_EQ(text_of("SELECT content FROM context_attachments ORDER BY id DESC LIMIT 1"), *c.content) << c.label;
    } else {
      ASSERT_FALSE(answer.ok) << c.label;
      EXPECT_EQ(test::answer_error(answer), c.error) << c.label;
      EXPECT_EQ(snapshot(), before) << c.label;
    }
  }
}

TEST_F(DocumentImport, TransportFailuresAndBadTokensFailWithTheClientsText) {
  auto path = write("cv.png", kPng);
  seed();
  const std::string before = snapshot();
  // A stall after the status: the idle bound ends it.
  server.queue("POST", kVision, standin::event_stream_reply(standin::openai_delta_line("a"), {}, {}, 1));
  // The wording belongs to the transport, so the test asks only that there is a text.
  std::string stalled = error("upload_resume", signed_in(path));
  EXPECT_FALSE(stalled.empty());
  EXPECT_EQ(snapshot(), before);

  // The token's value never reaches the text.
  for (const char* token : {"secretA\\r\\nB", "secretA\\nB", "secretA\\u0000B"}) {
    // The doubled backslashes reach the JSON as escapes, so the command receives a real CR LF, LF
    // or NUL inside the token. The message may name the header but must not quote its value.
    std::string text = error("upload_resume", args(path, std::string("\"") + token + "\""));
    EXPECT_NE(text.find("header `Authorization`"), std::string::npos) << text;
    EXPECT_EQ(text.find("secretA"), std::string::npos) << text;
  }
  // Empties the list so that the last check sees only requests made after the restart.
  server.clear_requests();

  // The root is passed by value, so it is copied before start() destroys the application it came
  // from. Keeping the same root keeps the seeded rows for the snapshot comparison.
  start("http://127.0.0.1:1", app->root());
  std::string refused = error("upload_resume", signed_in(path));
  EXPECT_NE(refused.find("http://127.0.0.1:1/api/ai/openai/vision"), std::string::npos) << refused;
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(server.requests_to(kVision).empty());
}

}  // namespace
}  // namespace vrix
