// Notes written from a session's transcript, and previews of them, through the dispatcher against
// the stand-in service and a real notes.db in the test's data directory.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "chat/note_summary.hpp"
#include "chat_harness.hpp"
#include "notes/notes_db.hpp"

namespace vrix::chat {
namespace {

using namespace std::chrono_literals;
using standin::Chunk;
using standin::Reply;
using test::ChatHarness;
using test::with_token;

// Two lines, so segment numbers 0 and 1 both exist, and well over the 40 characters a note needs.
// Tests that are not about length or line numbering use it.
const std::string kTranscript = "USER: shall we ship the new billing flow on Monday?\nREMOTE: yes, after the load test\n";

// A summary reply whose text deltas make up `text`, cut in two.
Reply summary_reply(const std::string& text) {
  // The cut is made by bytes and usually falls inside the JSON text, so neither delta parses
  // alone: the pieces have to be joined before the summary is read.
  const auto half = text.size() / 2;
  return standin::sse_reply({standin::openai_delta_line(text.substr(0, half)), standin::openai_delta_line(text.substr(half)),
                             std::string(standin::kDoneLine)});
}

struct NoteGeneration : ::testing::Test {
  ChatHarness h;

  json::Value notes() { return test::answer_value(h.app->invoke("get_notes")); }
  // Duration, start time and qa are fixed here so that the creation test can find the same values
  // in the event. The token is a parameter for the sake of the blank token case.
  shell::CommandAnswer generate(const std::string& transcript, const std::string& token = test::kChatToken) {
    return h.app->invoke("generate_note_from_transcript",
                         with_token({{"transcript", transcript}, {"durationSec", 95}, {"sessionStartedAt", 1'700'000'000'000}, {"qa", "[]"}}, token));
  }
  // Queue the reply before calling generate, which returns once the command has answered.
  void reply(Reply r) { h.queue(chat::kOpenAiStreamPath, std::move(r)); }
  std::vector<json::Value> payloads(std::string_view event) {
    std::vector<json::Value> out;
    for (auto& s : h.sent(event)) out.push_back(s.payload);
    return out;
  }
};

TEST_F(NoteGeneration, ShortTranscriptsMakeNoNote) {
  // One short of the minimum. Untrimmed, the text is 3 + 39 + 2 = 44 characters and would pass. If
  // U+3000 were not trimmed as white space, 40 would remain and it would pass too.
  const std::string thirty_nine(39, 'a');
  // Too short is not a failure: the command succeeds with null, and neither a row, a request nor
  // an event comes of it.
  EXPECT_EQ(test::answer_value(generate("  \n" + thirty_nine + "\u3000 ")), nullptr);
  EXPECT_TRUE(notes().empty());
  EXPECT_TRUE(h.server.requests().empty());
  EXPECT_TRUE(h.app->events().named("notes:created").empty());
}

TEST_F(NoteGeneration, ANoteIsCreatedGeneratingThenFilledFromTheSummary) {
  // Each part of this reply exercises one clean-up step: a padded title, an attribute on a
  // paragraph, two references and a script tag.
  reply(summary_reply(R"({"title":" Billing launch ","content":"<p class=\"x\">Ship Monday <vrix-ref seg=\"1\"/><vrix-ref seg=\"9\"/></p><script>x</script>"})"));
  // Exactly the minimum once the blank and the newline around it are trimmed, so this is the
  // shortest transcript that makes a note.
  const std::string forty(40, 'a');
  auto answer = generate(" " + forty + "\n");
  ASSERT_TRUE(answer.ok) << test::answer_error(answer);
  EXPECT_EQ(test::answer_value(answer), nullptr);

  // The created event shows the note before its summary: a provisional title, status generating
  // and the trimmed transcript. The session's start becomes createdAt, in milliseconds.
  auto created = payloads("notes:created");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["title"], "Listen");
  EXPECT_EQ(created[0]["status"], "generating");
  EXPECT_EQ(created[0]["noteType"], "automatic");
  EXPECT_EQ(created[0]["transcript"], forty);
  EXPECT_EQ(created[0]["duration"], 95);
  EXPECT_EQ(created[0]["createdAt"], 1'700'000'000'000);
  EXPECT_EQ(created[0]["qa"], "[]");
  // Success is announced by a single update that carries status, title and content together, so a
  // listener sees no half-filled note.
  auto updated = payloads("notes:updated");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0]["status"], "ready");
  EXPECT_EQ(updated[0]["title"], "Billing launch");
  // The transcript has one line: seg 1 is out of range.
  // A tag outside the note format goes, its text stays (as text).
  EXPECT_EQ(updated[0]["content"], "<p>Ship Monday </p>x");
  EXPECT_EQ(notes().at(0)["status"], "ready");
}

TEST_F(NoteGeneration, TheSummaryRequestIsSentAsTheServiceReadsIt) {
  reply(summary_reply(R"({"title":"T","content":"<p>C</p>"})"));
  // Lines end in both CRLF and LF. The numbered text sent has plain LF, counts from 0 and has no
  // entry for the trailing newline.
  ASSERT_TRUE(generate("USER: one\r\nREMOTE: two, and a longer answer than that\n").ok);
  auto sent = h.server.requests_to(chat::kOpenAiStreamPath);
  ASSERT_EQ(sent.size(), 1u);
  json::Value expected = {
      {"messages", json::Value::array({json::Value{{"content", note_summary_system_text("")}, {"role", "system"}},
                                       json::Value{{"content", "[0] USER: one\n[1] REMOTE: two, and a longer answer than that"}, {"role", "user"}}})},
      {"model", "gpt-4o-mini"},
      {"stream", true}};
  // Bodies are compared as text, so one with equal values but another member order or spacing
  // would fail.
  EXPECT_EQ(sent[0].body, json::write(expected));
  std::vector<std::string> names;
  // These three headers are left out of the comparison. The others must match in order as well as
  // in name.
  for (const auto& n : sent[0].header_names())
    if (n != "host" && n != "accept" && n != "content-length") names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"authorization", "x-app-client", "content-type"}));
}

TEST_F(NoteGeneration, EveryFailureLeavesTheNoteInErrorWithItsProvisionalTitle) {
  // The five cases stop at different stages: before the request, at its HTTP status, on an empty
  // text, on text that is not bare JSON, and on a title that is blank after trimming. The last and
  // the third have different messages.
  struct Case {
    const char* name;
    std::optional<Reply> reply;  // none: the stand-in's own
    std::string token;
    std::string error;
  } cases[] = {
      {"a blank token", std::nullopt, " \t", "Not authenticated"},
      {"a refused request", Reply::json(404, "nope"), test::kChatToken, "Note generation request failed: 404 Not Found nope"},
      {"a blank reply", summary_reply("  \n "), test::kChatToken, "Empty note summary"},
      {"a fenced reply", summary_reply("```json\n{\"title\":\"T\",\"content\":\"C\"}\n```"), test::kChatToken, "Invalid summary format"},
      {"a blank title", summary_reply(R"({"title":" ","content":"<p>C</p>"})"), test::kChatToken, "Empty summary"},
  };
  for (const auto& c : cases) {
    // All cases share one harness, so what the previous case recorded must go; otherwise the count
    // of one update and the check for no requests would see it.
    h.server.clear_requests();
    h.app->events().clear();
    if (c.reply) reply(*c.reply);
    EXPECT_EQ(test::answer_error(generate(kTranscript, c.token)), c.error) << c.name;
    auto updated = payloads("notes:updated");
    ASSERT_EQ(updated.size(), 1u) << c.name;
    // The note is kept with its first title and no content, so a failed summary does not cost the
    // user the row.
    EXPECT_EQ(updated[0]["status"], "error") << c.name;
    EXPECT_EQ(updated[0]["title"], "Listen") << c.name;
    EXPECT_EQ(updated[0]["content"], "") << c.name;
    if (c.token != test::kChatToken) {
      // A blank token is refused locally. The note has been created by then, which is why there is
      // still an update to error.
      EXPECT_TRUE(h.server.requests().empty()) << c.name;
    }
  }
}

TEST_F(NoteGeneration, ACharacterSplitBetweenTwoPiecesOfTheReplyStaysWhole) {
  const std::string line = standin::openai_delta_line(R"({"title":"Caf\u00e9 talk","content":"<p>ok</p>"})");
  const auto cut = line.find("\xC3\xA9") + 1;
  Reply r = standin::sse_reply({line.substr(0, cut), line.substr(cut)});
  reply(r);
  ASSERT_TRUE(generate(kTranscript).ok);
  EXPECT_EQ(payloads("notes:updated").at(0)["title"], "Caf\u00e9 talk");
}

TEST_F(NoteGeneration, ANoteDeletedDuringTheRequestEndsWithTheUpdatesError) {
  Reply slow = summary_reply(R"({"title":"T","content":"<p>C</p>"})");
  // The delay holds the request open long enough to list and delete the note before the summary
  // arrives.
  slow.delay = 500ms;
  reply(slow);
  auto pending = h.app->invoke_async("generate_note_from_transcript", with_token({{"transcript", kTranscript}}));
  // Once the request has reached the service the note is already stored, so listing it below does
  // not race with its creation.
  ASSERT_TRUE(h.server.wait_for_requests(chat::kOpenAiStreamPath, 1));
  // The notes stay usable while the request is under way.
  auto listed = notes();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_TRUE(h.app->invoke("delete_note", json::write(json::Value{{"id", listed[0]["id"]}}), "main", 1s).ok);
  // The summary itself succeeds. The final update then finds no row to change, and its error
  // becomes the command's answer.
  EXPECT_EQ(test::answer_error(pending.get()), "Query returned no rows");
}

TEST_F(NoteGeneration, AFailedReadyUpdateStillEndsTheNoteInError) {
  {
    // The inner block ends the hold on the connection. The command uses the same database, so the
    // lock must be free before generate runs.
    auto db = h.app->app().state().get<notes::NotesDb>();
    auto conn = db->lock();
    ASSERT_TRUE(conn);
    // The trigger refuses the status ready and lets others through, so the fallback update to
    // error can still be stored.
    ASSERT_TRUE((*conn)->exec("CREATE TRIGGER refuse_ready BEFORE UPDATE OF status ON notes WHEN NEW.status = 'ready' "
                              "BEGIN SELECT RAISE(ABORT, 'ready is refused'); END"));
  }
  reply(summary_reply(R"({"title":"T","content":"<p>C</p>"})"));
  auto error = test::answer_error(generate(kTranscript));
  EXPECT_NE(error.find("ready is refused"), std::string::npos) << error;
  EXPECT_EQ(notes().at(0)["status"], "error");
}

TEST_F(NoteGeneration, ArgumentsOfTheWrongKindStoreAndSendNothing) {
  // The transcript x is below the minimum length, yet the answer is an error and not null:
  // arguments are checked for kind before the length is looked at.
  for (const char* args : {R"({"transcript":"x","token":"t","durationSec":1.5})", R"({"transcript":"x","token":"t","sessionStartedAt":"now"})",
                           R"({"transcript":5,"token":"t"})"}) {
    auto answer = h.app->invoke("generate_note_from_transcript", args);
    EXPECT_TRUE(test::answer_error(answer).starts_with("invalid args `")) << args;
  }
  EXPECT_TRUE(notes().empty());
  EXPECT_TRUE(h.server.requests().empty());
}

// --- previews ------------------------------------------------------------------------------------

struct NotePreview : NoteGeneration {
  // Reads the id from the first listed note, so call it while the store is empty. It uses EXPECT
  // because gtest's ASSERT cannot be used in a function that returns a value.
  std::string ready_note(const std::string& transcript) {
    reply(summary_reply(R"({"title":"T","content":"<p>C</p>"})"));
    EXPECT_TRUE(generate(transcript).ok);
    return notes().at(0)["id"].get<std::string>();
  }
  shell::CommandAnswer preview(const std::string& id, std::optional<std::string> instruction = std::nullopt) {
    json::Value args = {{"id", id}};
    // Without an instruction the member is left out altogether, not sent as null.
    if (instruction) args["instruction"] = *instruction;
    return h.app->invoke("preview_note_summary", with_token(args));
  }
};

TEST_F(NotePreview, AFinishedNoteIsSummarisedAgainWithoutChangingIt) {
  const auto id = ready_note(kTranscript);
  // Making the note left its own events and request behind. Clearing them lets the checks below
  // speak of the preview alone.
  h.app->events().clear();
  h.server.clear_requests();
  reply(summary_reply(R"({"title":"Again","content":"<p onclick=\"x\">D<vrix-ref seg=\"1\"/></p>"})"));
  // 1000 characters is the longest instruction accepted; the refusal test sends 1001.
  auto answer = preview(id, std::string(1000, 'f'));
  ASSERT_TRUE(answer.ok) << test::answer_error(answer);
  // Segment 1 survives here because the transcript has two lines. The onclick attribute is gone,
  // and the self-closing reference comes back as an opening and closing pair.
  EXPECT_EQ(answer.value.text, R"({"title":"Again","content":"<p>D<vrix-ref seg=\"1\"></vrix-ref></p>"})");
  EXPECT_TRUE(h.app->events().events().empty());
  EXPECT_EQ(notes().at(0)["title"], "T");
  auto sent = json::parse(h.server.requests().at(0).body)->value;
  // The instruction is placed at the very end of the system message, uncut.
  EXPECT_TRUE(sent["messages"][0]["content"].get<std::string>().ends_with(std::string(1000, 'f')));
}

TEST_F(NotePreview, TheStoredTranscriptIsSentUntrimmed) {
  // A note written by hand as automatic, with white space around its transcript.
  const std::string stored = "\n  " + kTranscript + "  ";
  auto created = h.app->invoke("create_note", json::write(json::Value{
                                                  {"title", "x"}, {"content", ""}, {"noteType", "automatic"}, {"transcript", stored}}));
  ASSERT_TRUE(created.ok);
  h.server.clear_requests();
  reply(summary_reply(R"({"title":"T","content":"<p>C</p>"})"));
  ASSERT_TRUE(preview(test::answer_value(created)["id"].get<std::string>()).ok);
  auto sent = json::parse(h.server.requests().at(0).body)->value;
  EXPECT_TRUE(sent["messages"][1]["content"].get<std::string>().starts_with("[0] \n[1]   USER:"));
}

TEST_F(NotePreview, RefusalsLeaveTheNoteAlone) {
  const auto id = ready_note(kTranscript);
  auto manual = test::answer_value(h.app->invoke("create_note", R"({"title":"m","content":"c"})"))["id"].get<std::string>();
  auto generating = test::answer_value(h.app->invoke(
      "create_note", json::write(json::Value{{"title", "g"}, {"content", ""}, {"noteType", "automatic"}, {"status", "generating"}, {"transcript", kTranscript}})))["id"].get<std::string>();
  // This note has the right type and, by default, the status ready, so its short transcript is
  // what gets it refused.
  auto brief = test::answer_value(h.app->invoke(
      "create_note", json::write(json::Value{{"title", "b"}, {"content", ""}, {"noteType", "automatic"}, {"transcript", "  too short  "}})))["id"].get<std::string>();
  h.server.clear_requests();
  EXPECT_EQ(test::answer_error(preview(id, std::string(1001, 'f'))), "Summary instruction too long");
  // A wrong type, an unfinished status and an unknown id give the same answer, so a caller cannot
  // tell them apart by the text.
  EXPECT_EQ(test::answer_error(preview(manual)), "Query returned no rows");
  EXPECT_EQ(test::answer_error(preview(generating)), "Query returned no rows");
  EXPECT_EQ(test::answer_error(preview("no-such-id")), "Query returned no rows");
  // Unlike generation, which answers null for a short transcript, a preview reports it as an
  // error.
  EXPECT_EQ(test::answer_error(preview(brief)), "Transcript too short");
  EXPECT_TRUE(h.server.requests().empty());
}

}  // namespace
}  // namespace vrix::chat
