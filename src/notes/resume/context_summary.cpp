/*
 * Has the service condense the documents into a summary and stores it, in three steps. A snapshot
 * of the documents is read under the lock together with their revision, the request runs without
 * the lock, and the lock is taken again to store the result. The revision links the first step to
 * the last: it shows whether the summary still describes the current documents.
 */
#include "notes/resume/context_summary.hpp"

#include "account/service_api.hpp"
#include "base/http.hpp"
#include "base/text.hpp"
#include "chat/chat_api_error.hpp"
#include "notes/resume/context_sources.hpp"

namespace vrix::notes {

namespace {

struct Snapshot {
  ContextDocuments docs;
  std::uint64_t revision = 0;
};

// Documents and revision are read under one lock; read separately, a change in between could pair
// old text with a new revision.
Result<Snapshot> read_snapshot(ResumeDb& db) {
  auto store = VRIX_TRY(db.lock());
  auto docs = VRIX_TRY(read_context_documents(store->db));
  return Snapshot{std::move(docs), store->documents_revision};
}

Result<void> clear_summary(ResumeDb& db) {
  auto store = VRIX_TRY(db.lock());
  return clear_context_summary(store->db);
}

// Stores the summary unless the documents changed after `revision` was read.
Result<void> store_summary(ResumeDb& db, const std::string& summary, std::uint64_t revision) {
  auto store = VRIX_TRY(db.lock());
  ResumeStore& s = *store;
  // A snapshot read at revision 4 is refused once the store says 5. Check and write share one
  // lock, so no change can slip between them.
  if (s.documents_revision != revision) return fail(std::string(kDocumentsChangedText));
  return store_context_summary(s.db, summary, summary_time(*s.clock));
}

}  // namespace

Result<std::string> summary_from_reply(const json::Value& reply) {
  // A reply that is no object, a missing key, a value of another type and a blank text all end in
  // the same error below.
  if (reply.is_object()) {
    auto it = reply.find("summary");
    if (it != reply.end() && it->is_string() && !text::is_blank(it->get_ref<const std::string&>()))
      return it->get<std::string>();
  }
  return fail(std::string(kInvalidSummaryText));
}

boost::asio::awaitable<Result<std::optional<std::string>>> summarize_listen_context(
    ResumeDb& db, std::shared_ptr<http::Engine> http, std::string base_url, std::string token, std::optional<std::string> description,
    DocumentLimits limits) {
  VRIX_CO_TRY(auto snapshot, read_snapshot(db));
  if (!has_summarisable_documents(snapshot.docs)) {
    // Without this, load_context_sources would go on preferring a summary of documents that are
    // gone.
    VRIX_CO_TRY_VOID(clear_summary(db));
    co_return std::optional<std::string>();
  }

  http::Request request;
  request.method = "POST";
  request.url = base_url + std::string(kSummarizePath);
  request.headers = {account::authorization_header(token), account::app_client_header(),
                     account::content_type_json_header()};
  request.body = json::write(summary_request_body(snapshot.docs, description));
  http::Client client(std::move(http), http::Limits{.total = limits.summary_total, .connect = limits.summary_connect});
  VRIX_CO_TRY(auto reply, co_await client.send(std::move(request)));
  // The status is checked before the body is parsed, so an error reply is reported as such and not
  // as a missing summary.
  if (!reply.success()) co_return fail(chat::map_chat_api_error(reply));
  VRIX_CO_TRY(auto body, http::json_body(reply));
  VRIX_CO_TRY(auto summary, summary_from_reply(body));

  // Storing comes before returning, so a refused summary reaches the caller as a failure and not
  // as text.
  VRIX_CO_TRY_VOID(store_summary(db, summary, snapshot.revision));
  co_return std::optional<std::string>(std::move(summary));
}

}  // namespace vrix::notes
