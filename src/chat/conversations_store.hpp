#pragma once
// conversations.db: the ask chat's stored conversations and their messages, behind the shared state
// `ConversationsDb`. Its schema, the records the pages receive and send, and the store operations
// the conversation commands are built from.
//
// The operations neither lock nor open transactions: the commands hold the `ConversationsDb` lock
// and set the transaction boundaries around them. Any thread (the commands run on the main thread).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/shared.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/sqlite.hpp"
#include "command.hpp"
#include "record_fields.hpp"

namespace vrix::chat {

inline constexpr std::string_view kNoRowsText = "Query returned no rows";
inline constexpr std::string_view kClockBeforeEpochText = "second time provided was later than self";
// More conversations than this and the oldest unpinned ones are removed.
inline constexpr std::int64_t kConversationCap = 100;

// What the `ConversationsDb` lock guards.
struct ConversationsStore {
  sqlite::Connection db;
  std::shared_ptr<const Clock> clock = Clock::system();
};

// One mutex around the open conversations.db connection; created at start-up and never closed.
using ConversationsDb = Shared<struct ConversationsDbTag, ConversationsStore>;

// WAL, foreign keys on, then the schema script as one batch (every statement "IF NOT EXISTS").
Result<void> prepare_conversations_db(sqlite::Connection& db);

// Milliseconds since the epoch, truncated; a clock before the epoch fails with its fixed text.
Result<std::int64_t> now_millis(const Clock& clock);

// A message the pages ask to store.
struct NewConversationMessage {
  std::string role;
  std::string content;
  std::string type;
  std::int64_t timestamp = 0;
  std::optional<std::int64_t> tokens_used;
  std::optional<std::string> audio_url;
  std::optional<std::string> image_url;
  std::optional<std::string> model;
};

// A stored message: the message as the pages gave it, with its id and its conversation, written as
// one flat record.
struct ConversationMessage : NewConversationMessage {
  std::string id;
  std::string conversation_id;

  static constexpr std::string_view page_name = "ConversationMessage";
  static constexpr auto fields = std::tuple{
      field("id", &ConversationMessage::id),
      field("conversationId", &ConversationMessage::conversation_id),
      field("role", &ConversationMessage::role),
      field("content", &ConversationMessage::content),
      field("type", &ConversationMessage::type),
      field("timestamp", &ConversationMessage::timestamp),
      field("tokensUsed", &ConversationMessage::tokens_used),
      field("audioUrl", &ConversationMessage::audio_url),
      field("imageUrl", &ConversationMessage::image_url),
      field("model", &ConversationMessage::model),
  };
};

struct ConversationRecord {
  std::string id;
  std::string title;
  std::string type;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::int64_t total_tokens = 0;
  std::optional<std::string> note_ids;  // the stored JSON text itself
  std::optional<std::string> tags;      // the stored JSON text itself
  bool pinned = false;
  std::vector<ConversationMessage> messages;  // ascending timestamp

  static constexpr std::string_view page_name = "ConversationRecord";
  static constexpr auto fields = std::tuple{
      field("id", &ConversationRecord::id),
      field("title", &ConversationRecord::title),
      field("type", &ConversationRecord::type),
      field("createdAt", &ConversationRecord::created_at),
      field("updatedAt", &ConversationRecord::updated_at),
      field("totalTokens", &ConversationRecord::total_tokens),
      field("noteIds", &ConversationRecord::note_ids),
      field("tags", &ConversationRecord::tags),
      field("pinned", &ConversationRecord::pinned),
      field("messages", &ConversationRecord::messages),
  };
};

// An object with "role", "content", "type", "timestamp" required and "tokensUsed", "audioUrl",
// "imageUrl", "model" optional (other members ignored, none repeated), or an array of exactly eight
// values in that order; integers by JSON kind only. The refusal text in the JSON reader's wording.
// Not the table's reader: that one neither takes the array form nor words its refusals this way.
Result<NewConversationMessage> deserialize_new_conversation_message(const json::Value& value, bool repeated_member = false);

// The stored message a new message becomes, as the pages receive it.
ConversationMessage stored_message(std::string id, std::string conversation_id, const NewConversationMessage& message);

// Loads conversations with its two statements prepared once, for as many ids as asked.
class ConversationLoader {
 public:
  static Result<ConversationLoader> prepare(sqlite::Connection& db);
  // The conversation and its messages; "Query returned no rows" for an id not stored.
  Result<ConversationRecord> load(const std::string& id);

 private:
  ConversationLoader(sqlite::Statement conversation, sqlite::Statement messages)
      : conversation_(std::move(conversation)), messages_(std::move(messages)) {}
  sqlite::Statement conversation_;
  sqlite::Statement messages_;
};

Result<ConversationRecord> load_conversation(sqlite::Connection& db, const std::string& id);

// Inserts a conversation (and its first message), then applies the cap, which never removes the
// conversation just made. The new id.
Result<std::string> insert_conversation(ConversationsStore& store, std::string_view title, std::string_view type,
                                        const std::optional<NewConversationMessage>& first);

// Inserts a message and adds its tokens (saturating at the 64-bit bounds) to the conversation,
// whose updatedAt becomes now. The new message id.
Result<std::string> insert_conversation_message(ConversationsStore& store, const std::string& conversation_id,
                                                const NewConversationMessage& message);

// The text of column 0 of every row of `query`, in order.
Result<std::vector<std::string>> collect_conversation_ids(sqlite::Statement& query);

// Emits "conversations:created" with the record to every window.
void emit_conversation_created(const CommandContext& ctx, const ConversationRecord& record);

}  // namespace vrix::chat

namespace vrix {

template <>
struct ArgDecoder<chat::NewConversationMessage> {
  static Result<chat::NewConversationMessage> decode(const json::Value& v, const ArgSite& site) {
    return chat::deserialize_new_conversation_message(v, site.has_duplicate_keys());
  }
};

}  // namespace vrix
