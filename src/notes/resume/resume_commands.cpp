#include "notes/resume/resume_commands.hpp"

#include "notes/resume/context_sources.hpp"
#include "notes/resume/context_summary.hpp"
#include "notes/resume/document_extraction.hpp"
#include "notes/resume/resume_db.hpp"

namespace vrix::notes {

namespace {

json::Text optional_string(const std::optional<std::string>& s) { return s ? json::Text::string(*s) : json::Text::null(); }

Result<json::Text> get_resume_status(CommandContext& ctx) {
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  auto status = read_resume_status(store->db);
  store.unlock();
  if (!status) return fail(status.error());
  if (!*status) return json::Text::null();
  return json::Text(to_json(**status));
}

Result<json::Text> get_resume_context(CommandContext& ctx) {
  return optional_string(load_context_sources(*ctx.state<ResumeDb>()));
}

Result<json::Text> clear_resume(CommandContext& ctx) {
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  VRIX_TRY(remove_resume(*store));
  return json::Text::null();
}

Result<json::Text> get_context_attachments(CommandContext& ctx) {
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  auto list = read_attachments(store->db);
  store.unlock();
  if (!list) return fail(list.error());
  json::Record out = json::Record::array();
  for (const auto& a : *list) out.push_back(to_json(a));
  return json::Text(out);
}

Result<json::Text> clear_context_attachment(CommandContext& ctx) {
  auto id = ctx.arg<std::int64_t>("attachmentId");
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  VRIX_TRY(remove_attachment(*store, id));
  return json::Text::null();
}

Result<json::Text> get_ask_document_context(CommandContext& ctx) {
  auto max_characters = ctx.arg<std::uint64_t>("maxCharacters");
  bool include_resume = ctx.optional_arg<bool>("includeResume").value_or(true);
  auto db = ctx.state<ResumeDb>();
  auto store = VRIX_TRY(db->lock());
  auto docs = VRIX_TRY(read_context_documents(store->db));
  return optional_string(ask_document_context(docs, max_characters, include_resume));
}

DocumentLimits document_limits(CommandContext& ctx) {
  auto registered = ctx.app().state().get<DocumentLimits>();
  return registered ? *registered : DocumentLimits{};
}

// The extraction runs with no lock held; only its result is written, in one locked transaction.
asio::awaitable<Result<ExtractedDocument>> extract_picked_file(CommandContext& ctx) {
  auto path = ctx.arg<std::string>("filePath");
  auto token = ctx.optional_arg<std::string>("token");
  co_return co_await extract_attachment_text(ctx.app().runtime().blocking_pool(), std::move(path), std::move(token),
                                             document_limits(ctx));
}

asio::awaitable<Result<json::Text>> upload_resume(CommandContext& ctx) {
  VRIX_CO_TRY(auto document, co_await extract_picked_file(ctx));
  auto db = ctx.state<ResumeDb>();
  VRIX_CO_TRY(auto store, db->lock());
  VRIX_CO_TRY_VOID(store_resume(*store, document));
  store.unlock();
  co_return json::Text(
      to_json(ResumeStatus{document.file_name, document.updated_at, thumbnail_data_url(document.thumbnail)}));
}

asio::awaitable<Result<json::Text>> upload_context_attachment(CommandContext& ctx) {
  VRIX_CO_TRY(auto document, co_await extract_picked_file(ctx));
  auto db = ctx.state<ResumeDb>();
  VRIX_CO_TRY(auto store, db->lock());
  VRIX_CO_TRY(auto id, insert_attachment(*store, document));
  store.unlock();
  co_return json::Text(
      to_json(Attachment{id, document.file_name, document.updated_at, thumbnail_data_url(document.thumbnail)}));
}

asio::awaitable<Result<json::Text>> summarize_listen_context(CommandContext& ctx) {
  auto token = ctx.arg<std::string>("token");
  auto description = ctx.optional_arg<std::string>("description");
  auto db = ctx.state<ResumeDb>();
  DocumentLimits limits = document_limits(ctx);
  VRIX_CO_TRY(auto summary, co_await summarize_listen_context(*db, std::move(token), std::move(description), limits));
  co_return optional_string(summary);
}

constexpr CommandEntry kResumeCommands[] = {
    sync_command("get_resume_status", Owner::notes, get_resume_status),
    sync_command("get_resume_context", Owner::notes, get_resume_context),
    sync_command("clear_resume", Owner::notes, clear_resume),
    sync_command("get_context_attachments", Owner::notes, get_context_attachments),
    sync_command("clear_context_attachment", Owner::notes, clear_context_attachment),
    sync_command("get_ask_document_context", Owner::notes, get_ask_document_context),
    async_command("summarize_listen_context", Owner::notes, summarize_listen_context),
    async_command("upload_resume", Owner::notes, upload_resume),
    async_command("upload_context_attachment", Owner::notes, upload_context_attachment),
};

}  // namespace

std::span<const CommandEntry> resume_commands() { return kResumeCommands; }

}  // namespace vrix::notes
