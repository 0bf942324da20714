#include "databases.hpp"

#include <fmt/format.h>

#include "base/app_dirs.hpp"

namespace vrix {

namespace {

// What a user starts with after moving a damaged file aside, by file.
std::string_view fresh_start(std::string_view file) {
  if (file == "notes.db") return "empty notes";
  if (file == kResumeDbFile) return "no résumé or context documents";
  if (file == kConversationsDbFile) return "no conversations";
  return "no pending usage reports";
}

}  // namespace

std::string with_file_named(std::string_view file, const std::string& error) {
  if (error.find("file is not a database") != std::string::npos ||
      error.find("database disk image is malformed") != std::string::npos)
    return fmt::format("{} is damaged ({}); move it aside to start with {}", file, error, fresh_start(file));
  return error;
}

namespace {

template <class Db>
Result<std::shared_ptr<Db>> open_with(std::string_view identifier, std::string_view file,
                                      Result<void> (*prepare)(sqlite::Connection&)) {
  auto db = open_database(identifier, file);
  if (!db) return fail(with_file_named(file, db.error()));
  if (auto r = prepare(*db); !r) return fail(with_file_named(file, r.error()));
  return std::make_shared<Db>(std::move(*db));
}

}  // namespace

Result<sqlite::Connection> open_database(std::string_view identifier, std::string_view file) {
  auto dir = app_data_dir(identifier);
  if (!dir) return fail(dir.error());
  if (auto r = make_directories(*dir); !r) return fail(r.error());
  return sqlite::Connection::open(*dir / std::string(file));
}

Result<std::shared_ptr<ResumeDb>> open_resume_db(std::string_view identifier) {
  return open_with<ResumeDb>(identifier, kResumeDbFile, notes::prepare_resume_db);
}
Result<std::shared_ptr<ConversationsDb>> open_conversations_db(std::string_view identifier) {
  return open_with<ConversationsDb>(identifier, kConversationsDbFile, chat::prepare_conversations_db);
}
Result<std::shared_ptr<usage_outbox::UsageOutbox>> open_usage_outbox_db(std::string_view identifier) {
  return open_with<usage_outbox::UsageOutbox>(identifier, kUsageOutboxDbFile, usage_outbox::prepare_usage_outbox_db);
}

}  // namespace vrix
