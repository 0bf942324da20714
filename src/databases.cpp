/*
 * Opens three of the local databases through one shared path: open the file, run the schema
 * preparer passed in, then wrap the connection in its store type. The public functions differ only
 * in the store type, file name and preparer they hand to `open_with`.
 */
#include "databases.hpp"

#include "base/database_file.hpp"

namespace vrix {

namespace {

// What a user starts with after moving a damaged file aside, by file.
std::string_view fresh_start(std::string_view file) {
  if (file == kResumeDbFile) return "no résumé or context documents";
  if (file == kConversationsDbFile) return "no conversations";
  // Any name not matched above lands here, so a further database needs its own branch to get
  // fitting text.
  return "no pending usage reports";
}

// The connection moves into the shared store only after `prepare` succeeds, so a caller never
// receives a store whose schema step failed.
template <class Db>
Result<std::shared_ptr<Db>> open_with(const Config& config, std::string_view identifier, std::string_view file,
                                      Result<void> (*prepare)(sqlite::Connection&)) {
  auto db = sqlite::open_database(config, identifier, file);
  if (!db) return fail(sqlite::with_file_named(file, db.error(), fresh_start(file)));
  if (auto r = prepare(*db); !r) return fail(sqlite::with_file_named(file, r.error(), fresh_start(file)));
  return std::make_shared<Db>(std::move(*db));
}

}  // namespace

Result<std::shared_ptr<ResumeDb>> open_resume_db(const Config& config, std::string_view identifier) {
  return open_with<ResumeDb>(config, identifier, kResumeDbFile, notes::prepare_resume_db);
}
Result<std::shared_ptr<ConversationsDb>> open_conversations_db(const Config& config, std::string_view identifier) {
  return open_with<ConversationsDb>(config, identifier, kConversationsDbFile, chat::prepare_conversations_db);
}
Result<std::shared_ptr<usage_outbox::UsageOutbox>> open_usage_outbox_db(const Config& config, std::string_view identifier) {
  return open_with<usage_outbox::UsageOutbox>(config, identifier, kUsageOutboxDbFile, usage_outbox::prepare_usage_outbox_db);
}

}  // namespace vrix
