#pragma once
// The four local databases: where they lie, how each connection is configured, their schemas and
// the migrations and repairs run at every start (notes.db's in notes/notes_db). Each is opened once by the setup step and held
// open, behind its own mutex, until the process ends.
//
// Threads: the opening functions block on the file system (creating the folder, opening, migrating);
// the setup step calls them on the main thread before any window shows.
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "base/sqlite.hpp"
#include "chat/conversations_store.hpp"
#include "notes/notes_db.hpp"
#include "notes/resume/resume_db.hpp"
#include "usage_outbox/usage_outbox.hpp"

namespace vrix {

// resume.db: tables resume, context_attachments and context_summary (schema in notes/resume).
using notes::ResumeDb;
// conversations.db: tables conversations and conversation_messages (schema in chat/).
using chat::ConversationsDb;

inline constexpr std::string_view kResumeDbFile = "resume.db";
inline constexpr std::string_view kConversationsDbFile = "conversations.db";
inline constexpr std::string_view kUsageOutboxDbFile = "usage-outbox.db";

// Each opens its file and brings its schema up to date; an error is the database's own text.
Result<std::shared_ptr<ResumeDb>> open_resume_db(const Config& config, std::string_view identifier);
Result<std::shared_ptr<ConversationsDb>> open_conversations_db(const Config& config, std::string_view identifier);
Result<std::shared_ptr<usage_outbox::UsageOutbox>> open_usage_outbox_db(const Config& config, std::string_view identifier);

}  // namespace vrix
