/*
 * Runs the two coroutine commands that have a transcript summarised. Generation stores a note
 * marked "generating", awaits the summary, then writes either the result or the status "error" to
 * that same note. The preview reads a stored transcript, awaits a summary of it and returns that
 * without writing to the notes. Both turn down short transcripts before any request is made, and
 * both hand failures back as the command's error.
 */
#include "notes/note_generation.hpp"

#include <optional>
#include <string>

#include "account/service_api.hpp"
#include "base/text.hpp"
#include "chat/chat_request.hpp"
#include "chat/note_summary.hpp"
#include "notes/note_writes.hpp"
#include "notes/notes_db.hpp"
#include "base/http.hpp"

namespace vrix::notes {

namespace {

// Shorter transcripts hold nothing worth a note.
constexpr std::size_t kMinTranscriptChars = 40;
// An inclusive limit: 1000 characters pass, 1001 fail.
constexpr std::size_t kMaxInstructionChars = 1000;
// The title a note carries until the summary's own title replaces it.
constexpr std::string_view kProvisionalTitle = "Listen";

struct GenerateNoteArgs {
  std::string transcript;
  std::string token;
  std::optional<std::int64_t> duration_sec;
  std::optional<std::int64_t> session_started_at;
  std::optional<std::string> qa;
  static constexpr auto fields = std::tuple{
      field("transcript", &GenerateNoteArgs::transcript), field("token", &GenerateNoteArgs::token),
      field("durationSec", &GenerateNoteArgs::duration_sec),
      field("sessionStartedAt", &GenerateNoteArgs::session_started_at), field("qa", &GenerateNoteArgs::qa)};
};

struct PreviewSummaryArgs {
  std::string id;
  std::string token;
  std::optional<std::string> instruction;
  static constexpr auto fields = std::tuple{field("id", &PreviewSummaryArgs::id), field("token", &PreviewSummaryArgs::token),
                                            field("instruction", &PreviewSummaryArgs::instruction)};
};

asio::awaitable<Result<json::Text>> generate_note_from_transcript(CommandContext& ctx, const GenerateNoteArgs& args) {
  // Trimmed first, so surrounding white space does not count towards the minimum, and the trimmed
  // text is what gets stored and sent.
  const std::string transcript(text::trim_white_space(args.transcript));
  // Too little speech is no error: the command answers null and creates no note. 39 characters
  // stop here, 40 go on.
  if (text::scalar_count(transcript) < kMinTranscriptChars) co_return json::Text::null();
  auto db = ctx.state<notes::NotesDb>();
  const chat::ChatLimits limits = chat::chat_limits(ctx);

  notes::NewNote fresh;
  fresh.title = std::string(kProvisionalTitle);
  fresh.noteType = "automatic";
  fresh.status = "generating";
  fresh.transcript = transcript;
  fresh.duration = args.duration_sec;
  fresh.createdAt = args.session_started_at;
  fresh.qa = args.qa;
  // Inserted before the request, so the transcript is already stored if the summary fails. The
  // returned id ties the later updates to this row.
  VRIX_CO_TRY(const auto note, notes::insert_note(*db, ctx.app(), fresh));

  // The notes lock is taken only inside the two writes, never across the request.
  auto summary = co_await chat::summarize_transcript(ctx.app().state().get<http::Engine>(), account::api_base_url(ctx.app().environment()), transcript, args.token, "", limits);
  // Prepared here because both failure paths below use it.
  notes::NoteUpdate failed;
  failed.status = "error";
  if (!summary) {
    // If this update fails too, its error is returned in place of the summary's.
    VRIX_CO_TRY_VOID(notes::apply_note_update(*db, ctx.app(), note.id, failed));
    co_return fail(std::move(summary.error()));
  }
  notes::NoteUpdate ready;
  ready.title = summary->title;
  ready.content = summary->content;
  ready.status = "ready";
  if (auto r = notes::apply_note_update(*db, ctx.app(), note.id, ready); !r) {
    // A note left "generating" would show as in progress until the next start.
    (void)notes::apply_note_update(*db, ctx.app(), note.id, failed);
    // The caller gets the error of the first update, whatever came of the second.
    co_return fail(std::move(r.error()));
  }
  co_return json::Text::null();
}

// The stored transcript of a finished automatic note.
Result<std::string> stored_transcript(notes::NotesDb& db, const std::string& id) {
  // The lock ends with this function and the text is returned by value, so the preview holds no
  // lock while it awaits the summary.
  auto conn = VRIX_TRY(db.lock());
  // A manual note, one still generating and an unknown id all match no row and give the same
  // error.
  auto st = VRIX_TRY(conn->prepare("SELECT transcript FROM notes WHERE id = ?1 AND noteType = 'automatic' AND status != 'generating'", id));
  auto row = VRIX_TRY(st.step());
  if (!row) return fail(std::string(notes::kNoRows));
  auto transcript = st.column_text(0);
  // Worded as invalid_column_type would word it for a null in this column.
  if (!transcript) return fail(std::string("Invalid column type Null at index: 0, name: transcript"));
  return std::move(*transcript);
}

asio::awaitable<Result<json::Text>> preview_note_summary(CommandContext& ctx, const PreviewSummaryArgs& args) {
  if (args.instruction && text::scalar_count(*args.instruction) > kMaxInstructionChars)
    co_return fail(std::string("Summary instruction too long"));
  auto db = ctx.state<notes::NotesDb>();
  VRIX_CO_TRY(auto transcript, stored_transcript(*db, args.id));
  // Trimming serves only the count here; the text is sent as stored. Unlike in generation, a short
  // transcript is an error, as the caller expects a summary.
  if (text::scalar_count(text::trim_white_space(transcript)) < kMinTranscriptChars) co_return fail(std::string("Transcript too short"));
  VRIX_CO_TRY(const auto summary, co_await chat::summarize_transcript(ctx.app().state().get<http::Engine>(), account::api_base_url(ctx.app().environment()),
                                                                       std::move(transcript),
                                                                       args.token, args.instruction.value_or(""), chat::chat_limits(ctx)));
  co_return record_text(summary);
}

// Static storage, as the span returned below points into this table.
const CommandEntry kNoteGenerationCommands[] = {
    async_command<generate_note_from_transcript>("generate_note_from_transcript", Owner::chat).returning<void>(),
    async_command<preview_note_summary>("preview_note_summary", Owner::chat).returning<chat::Summary>(),
};

}  // namespace

std::span<const CommandEntry> note_generation_commands() { return kNoteGenerationCommands; }

}  // namespace vrix::notes
