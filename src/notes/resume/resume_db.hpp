#pragma once
// resume.db: the résumé, the context attachments and the one stored context summary, behind the
// shared state `ResumeDb`. Its schema and migration, the statements on its tables and the rule
// that keeps a stored summary true to the documents live here.
//
// Every function that takes a `ResumeStore&` expects the `ResumeDb` lock to be held by its caller
// and may run on any thread. Lock order: `RealtimeState` may be held when `ResumeDb` is taken, never
// the other way round.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "record_fields.hpp"
#include "base/shared.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/sqlite.hpp"

namespace vrix::notes {

// What the `ResumeDb` lock guards.
struct ResumeStore {
  sqlite::Connection db;
  // Raised by every write that changes the résumé or the attachments. It lives in memory only: a
  // summary requested at one revision is stored only if the revision is still the same when the
  // reply arrives, so a summary of documents replaced meanwhile never stands in for the new ones.
  std::uint64_t documents_revision = 0;
  // The time of stored summaries.
  std::shared_ptr<const Clock> clock = Clock::system();
};

// One mutex around the open resume.db connection; created at start-up and never closed. A holder
// that fails inside poisons it for good.
using ResumeDb = Shared<struct ResumeDbTag, ResumeStore>;

// The schema on an open connection: WAL, the résumé table (gaining `thumbnail` when an older
// version made it without), the two context tables, then `migrate_resume_db`.
Result<void> prepare_resume_db(sqlite::Connection& db);

// Schema version 1: at 0 or below the stored summary predates the current documents rules and is
// dropped once; the version then becomes 1.
Result<void> migrate_resume_db(sqlite::Connection& db);

// Deletes the stored context summary (also when there is none).
Result<void> clear_context_summary(sqlite::Connection& db);

// A change of the résumé or the attachments: raises the documents revision and deletes the stored
// summary, so the summary never describes documents that are gone.
Result<void> documents_changed(ResumeStore& store);

// "data:image/png;base64,…" of PNG bytes; none without bytes.
std::optional<std::string> thumbnail_data_url(const std::optional<std::string>& png);

struct DocumentText {
  std::string file_name;
  std::string content;
};

// The documents as text: the résumé (none without a résumé row) and the attachments in id order.
struct ContextDocuments {
  std::optional<std::string> resume;
  std::vector<DocumentText> attachments;
};

Result<ContextDocuments> read_context_documents(sqlite::Connection& db);

// The stored summary text, none without a row.
Result<std::optional<std::string>> read_context_summary(sqlite::Connection& db);

// Stores `summary` exactly as given, stamped with `updated_at` (milliseconds since the epoch).
Result<void> store_context_summary(sqlite::Connection& db, std::string_view summary, std::int64_t updated_at);

// Milliseconds since the Unix epoch, truncated; 0 for a clock that reads before the epoch.
std::int64_t summary_time(const Clock& clock);

// The stored résumé without its text, and the attachments.
struct ResumeStatus {
  std::string file_name;
  std::int64_t updated_at = 0;
  std::optional<std::string> thumbnail;  // a PNG data URL

  static constexpr std::string_view page_name = "ResumeStatus";
  static constexpr auto fields = std::tuple{field("fileName", &ResumeStatus::file_name),
                                            field("updatedAt", &ResumeStatus::updated_at),
                                            field("thumbnail", &ResumeStatus::thumbnail)};
};

struct Attachment {
  std::int64_t id = 0;
  std::string file_name;
  std::int64_t updated_at = 0;
  std::optional<std::string> thumbnail;  // a PNG data URL

  static constexpr std::string_view page_name = "Attachment";
  static constexpr auto fields =
      std::tuple{field("id", &Attachment::id), field("fileName", &Attachment::file_name),
                 field("updatedAt", &Attachment::updated_at), field("thumbnail", &Attachment::thumbnail)};
};

// {"fileName", "updatedAt", "thumbnail"} and {"id", "fileName", "updatedAt", "thumbnail"}, every
// member always written (a missing thumbnail as null).
json::Record to_json(const ResumeStatus& status);
json::Record to_json(const Attachment& attachment);

Result<std::optional<ResumeStatus>> read_resume_status(sqlite::Connection& db);
Result<std::vector<Attachment>> read_attachments(sqlite::Connection& db);

// What the extraction of one picked file gives, stored unchanged in the columns of the same names.
struct ExtractedDocument {
  std::string file_name;
  std::string content;                   // trimmed of Unicode white space, never empty
  std::optional<std::string> thumbnail;  // PNG bytes
  std::int64_t updated_at = 0;           // milliseconds since the epoch
};

// The two writes of an import, each with the summary it invalidates, in one transaction: a failing
// summary clear leaves the documents as they were. `store_resume` replaces all four columns of the
// one résumé row; `insert_attachment` gives the new row's id.
Result<void> store_resume(ResumeStore& store, const ExtractedDocument& document);
Result<std::int64_t> insert_attachment(ResumeStore& store, const ExtractedDocument& document);

// The two removals, each with the summary it invalidates, in one transaction: either both happen
// or neither does.
Result<void> remove_resume(ResumeStore& store);
Result<void> remove_attachment(ResumeStore& store, std::int64_t attachment_id);

}  // namespace vrix::notes
