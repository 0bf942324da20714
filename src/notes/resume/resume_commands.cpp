/*
 * Connects the résumé and context-document commands to the database and the extraction, and lists
 * them in one table. Handlers that work on the tables lock `ResumeDb`, call the statements of
 * resume_db and turn the result into JSON; a failed step returns its failure at once. The uploads
 * are coroutines that extract the file first and lock only for the write. Writes go through
 * functions that also drop the stored summary, so no handler clears it itself.
 */
#include "notes/resume/resume_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "account/service_api.hpp"
#include "notes/resume/context_sources.hpp"
#include "notes/resume/context_summary.hpp"
#include "notes/resume/document_extraction.hpp"
#include "notes/resume/resume_db.hpp"
#include "base/http.hpp"

namespace vrix::notes {

namespace {

// No value becomes JSON null, while an empty string stays a string, so a caller can tell the two
// apart.
json::Text optional_string(const std::optional<std::string>& s) { return s ? json::Text::string(*s) : json::Text::null(); }

Result<json::Text> get_resume_status(CommandContext& ctx) {
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  auto status = VRIX_TRY(read_resume_status(store->db));
  // The status is already a copy with its thumbnail encoded, so the JSON is built without keeping
  // others waiting for the lock.
  store.unlock();
  if (!status) return json::Text::null();
  return json::Text(to_json(*status));
}

Result<json::Text> get_resume_context(CommandContext& ctx) {
  // Takes no lock itself: the whole shared state is passed on, and the plain optional that comes
  // back leaves no failure to report here.
  return optional_string(load_context_sources(*ctx.state<ResumeDb>()));
}

Result<json::Text> clear_resume(CommandContext& ctx) {
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  // Needs the lock, which `store` keeps until the handler returns.
  VRIX_TRY(remove_resume(*store));
  return json::Text::null();
}

Result<json::Text> get_context_attachments(CommandContext& ctx) {
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  auto list = VRIX_TRY(read_attachments(store->db));
  store.unlock();
  // Starting from an array makes an empty list come out as an empty array rather than null.
  json::Record out = json::Record::array();
  for (const auto& a : list) out.push_back(to_json(a));
  return json::Text(out);
}

struct ClearContextAttachmentArgs {
  std::int64_t attachment_id = 0;
  static constexpr auto fields = std::tuple{field("attachmentId", &ClearContextAttachmentArgs::attachment_id)};
};

struct AskDocumentContextArgs {
  std::uint64_t max_characters = 0;
  // Absent means the résumé is included.
  std::optional<bool> include_resume;
  static constexpr auto fields = std::tuple{field("maxCharacters", &AskDocumentContextArgs::max_characters),
                                            field("includeResume", &AskDocumentContextArgs::include_resume)};
};

// The two uploads: the picked file, and the token for reading a scanned document.
struct PickedFileArgs {
  std::string file_path;
  std::optional<std::string> token;
  static constexpr auto fields =
      std::tuple{field("filePath", &PickedFileArgs::file_path), field("token", &PickedFileArgs::token)};
};

// The token is a plain string here, unlike in `PickedFileArgs`, so it has no absent state to pass
// on.
struct SummarizeListenContextArgs {
  std::string token;
  std::optional<std::string> description;
  static constexpr auto fields = std::tuple{field("token", &SummarizeListenContextArgs::token),
                                            field("description", &SummarizeListenContextArgs::description)};
};

Result<json::Text> clear_context_attachment(CommandContext& ctx, const ClearContextAttachmentArgs& args) {
  const auto id = args.attachment_id;
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  VRIX_TRY(remove_attachment(*store, id));
  return json::Text::null();
}

Result<json::Text> get_ask_document_context(CommandContext& ctx, const AskDocumentContextArgs& args) {
  const auto max_characters = args.max_characters;
  const bool include_resume = args.include_resume.value_or(true);
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  // The résumé is read even when it is to be left out; `include_resume` takes effect only when the
  // text is put together.
  auto docs = VRIX_TRY(read_context_documents(store->db));
  return optional_string(ask_document_context(docs, max_characters, include_resume));
}

// Looked up for each command and returned by value, so work already under way keeps the limits it
// started with.
DocumentLimits document_limits(CommandContext& ctx) {
  return ctx.app().tuning().get<DocumentLimits>();
}

// The extraction runs with no lock held; only its result is written, in one locked transaction.
asio::awaitable<Result<ExtractedDocument>> extract_picked_file(CommandContext& ctx, const PickedFileArgs& args) {
  const Config& environment = ctx.app().environment();
  ExtractionServices services{account::api_base_url(environment), ctx.app().state().get<http::Engine>(),
                              ctx.app().platform().pdf_engine};
  // `ctx` and `args` are references used by a coroutine, so the caller must keep both alive until
  // it finishes; the two uploads do so by awaiting it in place.
  co_return co_await extract_attachment_text(ctx.app().runtime().blocking_pool(), std::move(services), args.file_path,
                                             args.token, document_limits(ctx));
}

asio::awaitable<Result<json::Text>> upload_resume(CommandContext& ctx, const PickedFileArgs& args) {
  // A failed extraction returns here, before anything is locked or written, so the stored résumé
  // stays as it was.
  VRIX_CO_TRY(auto document, co_await extract_picked_file(ctx, args));
  auto db = ctx.state<ResumeDb>();
  VRIX_CO_TRY(auto store, db->lock());
  VRIX_CO_TRY_VOID(store_resume(*store, document));
  store.unlock();
  // The answer is built from the document just stored rather than read back, which lets the
  // thumbnail be encoded after the unlock.
  co_return json::Text(
      to_json(ResumeStatus{document.file_name, document.updated_at, thumbnail_data_url(document.thumbnail)}));
}

asio::awaitable<Result<json::Text>> upload_context_attachment(CommandContext& ctx, const PickedFileArgs& args) {
  VRIX_CO_TRY(auto document, co_await extract_picked_file(ctx, args));
  auto db = ctx.state<ResumeDb>();
  VRIX_CO_TRY(auto store, db->lock());
  // Each upload adds a row: the same file picked twice gives two attachments with different ids.
  // The id is the one part of the answer the extraction cannot supply.
  VRIX_CO_TRY(auto id, insert_attachment(*store, document));
  store.unlock();
  co_return json::Text(
      to_json(Attachment{id, document.file_name, document.updated_at, thumbnail_data_url(document.thumbnail)}));
}

asio::awaitable<Result<json::Text>> summarize_listen_context(CommandContext& ctx, const SummarizeListenContextArgs& args) {
  // The handle stays in the coroutine's frame, so `*db` remains usable while the summary is
  // awaited. No lock is taken here.
  auto db = ctx.state<ResumeDb>();
  DocumentLimits limits = document_limits(ctx);
  // This calls the overload outside the unnamed namespace, found through its argument types and
  // chosen by its longer parameter list, so the handler does not call itself.
  VRIX_CO_TRY(auto summary, co_await summarize_listen_context(*db, ctx.app().state().get<http::Engine>(), account::api_base_url(ctx.app().environment()),
                                                               args.token, args.description, limits));
  co_return optional_string(summary);
}

// A handler is published through its row here, under the name in the string. Coroutines need
// `async_command`, plain functions `sync_command`; `returning` names the type behind the JSON
// where the answer is a record or a list of records.
constexpr CommandEntry kResumeCommands[] = {
    sync_command<get_resume_status>("get_resume_status", Owner::notes).returning<std::optional<ResumeStatus>>(),
    sync_command<get_resume_context>("get_resume_context", Owner::notes),
    sync_command<clear_resume>("clear_resume", Owner::notes),
    sync_command<get_context_attachments>("get_context_attachments", Owner::notes).returning<std::vector<Attachment>>(),
    sync_command<clear_context_attachment>("clear_context_attachment", Owner::notes),
    sync_command<get_ask_document_context>("get_ask_document_context", Owner::notes),
    async_command<summarize_listen_context>("summarize_listen_context", Owner::notes),
    async_command<upload_resume>("upload_resume", Owner::notes).returning<ResumeStatus>(),
    async_command<upload_context_attachment>("upload_context_attachment", Owner::notes).returning<Attachment>(),
};

}  // namespace

// The table has static storage, so the span stays valid as long as the program runs.
std::span<const CommandEntry> resume_commands() { return kResumeCommands; }

}  // namespace vrix::notes
