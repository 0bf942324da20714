/*
 * Turns conversations and their messages into rows of two SQLite tables and back into records.
 * Incoming JSON is checked field by field into a message; storing that message also moves its
 * conversation's token total and updatedAt, and the loader rebuilds the whole record from both
 * tables. prepare_conversations_db has to run on a connection first, since it creates the tables
 * that the other statements name. An insert takes several statements, so a failure partway leaves
 * the earlier ones in place unless the caller's transaction rolls them back.
 */
#include "chat/conversations_store.hpp"

#include <array>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "base/record_reader.hpp"
#include "base/uuid.hpp"
#include "chat/conversation_events.hpp"

namespace vrix::chat {

namespace {

// Deleting a conversation takes its messages along through ON DELETE CASCADE, which SQLite honours
// only while foreign keys are on for the connection. The cap relies on this, as it deletes from
// `conversations` alone.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS conversations ("
    "id TEXT PRIMARY KEY, "
    "title TEXT NOT NULL, "
    "type TEXT NOT NULL, "
    "createdAt INTEGER NOT NULL, "
    "updatedAt INTEGER NOT NULL, "
    "totalTokens INTEGER NOT NULL DEFAULT 0, "
    "noteIds TEXT, "
    "tags TEXT, "
    "pinned INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS conversation_messages ("
    "id TEXT PRIMARY KEY, "
    "conversationId TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE, "
    "role TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "type TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL, "
    "tokensUsed INTEGER, "
    "audioUrl TEXT, "
    "imageUrl TEXT, "
    "model TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_conversation_messages_conv ON conversation_messages(conversationId);";

// The column positions are the indexes that ConversationLoader::load reads, title at 0 to pinned
// at 7, so both change together. The id is left out because the caller already has it.
constexpr std::string_view kSelectConversation =
    "SELECT title, type, createdAt, updatedAt, totalTokens, noteIds, tags, pinned FROM conversations WHERE id = ?1";
// Columns 0 to 4 are required texts, 5 an integer, 6 an optional integer and 7 to 9 optional
// texts; load depends on this order. Messages with equal timestamps come back in no fixed order.
constexpr std::string_view kSelectMessages =
    "SELECT id, conversationId, role, content, type, timestamp, tokensUsed, audioUrl, imageUrl, model "
    "FROM conversation_messages WHERE conversationId = ?1 ORDER BY timestamp ASC";
// The token total starts at 0 even when a first message follows, because storing that message adds
// its tokens itself.
constexpr std::string_view kInsertConversation =
    "INSERT INTO conversations (id, title, type, createdAt, updatedAt, totalTokens, noteIds, tags, pinned) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 0, NULL, NULL, 0)";
constexpr std::string_view kInsertMessage =
    "INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp, tokensUsed, audioUrl, "
    "imageUrl, model) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// The sum stays an integer: SQLite turns an overflowing sum into a REAL, which no later read takes.
constexpr std::string_view kAddTokens =
    "UPDATE conversations SET updatedAt = ?1, totalTokens = CASE "
    "WHEN ?2 > 0 AND totalTokens > 9223372036854775807 - ?2 THEN 9223372036854775807 "
    "WHEN ?2 < 0 AND totalTokens < (-9223372036854775807 - 1) - ?2 THEN (-9223372036854775807 - 1) "
    "ELSE totalTokens + ?2 END WHERE id = ?3";
// The conversation just inserted is never among the cap's candidates.
constexpr std::string_view kApplyCap =
    "DELETE FROM conversations WHERE id IN "
    "(SELECT id FROM conversations WHERE pinned = 0 AND id != ?2 ORDER BY updatedAt ASC LIMIT ?1)";

// --- the JSON reader's refusals -------------------------------------------------------------------

constexpr const char* kStruct = "struct NewConversationMessage";
// The order is shared with the array form and with the indexes in from_fields. The first four
// names are the required ones, which the `i < 4` test below counts on.
constexpr std::array<const char*, 8> kFields = {"role",        "content",  "type",     "timestamp",
                                                "tokensUsed", "audioUrl", "imageUrl", "model"};

using json::invalid_type;

Result<std::string> string_field(const json::Value& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Two different refusals: a value of another kind fails on its type, while an integer outside the
// signed 64-bit range, such as 9223372036854775808, fails on its value.
Result<std::int64_t> integer_field(const json::Value& v) {
  if (!json::is_integer(v)) return fail(invalid_type(v, "i64"));
  auto x = json::as_int64(v);
  if (!x) return fail(fmt::format("invalid value: integer `{}`, expected i64", json::write(v)));
  return *x;
}

// Fills `m` from the eight values in field order (a missing optional value as null).
Result<NewConversationMessage> from_fields(const std::array<const json::Value*, 8>& f) {
  // The first four pointers are dereferenced unchecked, so the caller must have filled them; the
  // last four may be null pointers.
  NewConversationMessage m;
  auto text = [](const json::Value* v, std::string& out) -> Result<void> {
    auto s = VRIX_TRY(string_field(*v));
    out = std::move(s);
    return {};
  };
  auto optional_text = [](const json::Value* v, std::optional<std::string>& out) -> Result<void> {
    // A member that is absent (null pointer) and one that is JSON null mean the same: the optional
    // stays empty.
    if (!v || v->is_null()) return {};
    auto s = VRIX_TRY(string_field(*v));
    out = std::move(s);
    return {};
  };
  // Fields are checked in order and the first bad one ends the work, so its refusal is the one
  // reported.
  VRIX_TRY(text(f[0], m.role));
  VRIX_TRY(text(f[1], m.content));
  VRIX_TRY(text(f[2], m.type));
  auto ts = VRIX_TRY(integer_field(*f[3]));
  m.timestamp = ts;
  if (f[4] && !f[4]->is_null()) {
    auto tokens = VRIX_TRY(integer_field(*f[4]));
    m.tokens_used = tokens;
  }
  VRIX_TRY(optional_text(f[5], m.audio_url));
  VRIX_TRY(optional_text(f[6], m.image_url));
  VRIX_TRY(optional_text(f[7], m.model));
  return m;
}

// A query that gives no value counts as 0, which keeps the cap from being applied.
Result<std::int64_t> step_count(sqlite::Connection& db, std::string_view sql) {
  auto n = VRIX_TRY(db.query_int(sql));
  return n.value_or(0);
}

}  // namespace

Result<void> prepare_conversations_db(sqlite::Connection& db) {
  VRIX_TRY(db.exec("PRAGMA journal_mode = 'WAL'"));
  // The setting belongs to the connection and isn't saved in the database file, so it is needed
  // each time the database is opened.
  VRIX_TRY(db.exec("PRAGMA foreign_keys = 'ON'"));
  return db.exec(kSchema);
}

Result<std::int64_t> now_millis(const Clock& clock) {
  auto since = clock.wall_now().time_since_epoch();
  // The sign is tested before the conversion because duration_cast truncates toward zero: half a
  // millisecond before the epoch would become 0 and pass as valid.
  if (since.count() < 0) return fail(std::string(kClockBeforeEpochText));
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

Result<NewConversationMessage> deserialize_new_conversation_message(const json::Value& value, bool repeated_member) {
  // These point into `value` and are read before the function returns; a null pointer marks a
  // member not found.
  std::array<const json::Value*, 8> fields{};
  if (value.is_array()) {
    const std::size_t n = value.size();
    // The array form has no optional tail: seven values are refused even if the eighth would have
    // been null, so null has to be written out.
    if (n < fields.size()) return fail(fmt::format("invalid length {}, expected {} with 8 elements", n, kStruct));
    if (n > fields.size()) return fail(fmt::format("invalid length {}, expected fewer elements in array", n));
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = &value[i];
    return from_fields(fields);
  }
  if (!value.is_object()) return fail(invalid_type(value, kStruct));
  // Looking members up by name can't reveal a repeated one, so the caller has to report it through
  // the flag.
  if (repeated_member) return fail(fmt::format("duplicate field in {}", kStruct));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto it = value.find(kFields[i]);
    if (it != value.end()) fields[i] = &*it;
    // The first missing name in field order is reported: {"role":"user"} gives "missing field
    // `content`". This comes before any type refusal, since the values are only read once the loop
    // is done.
    if (i < 4 && !fields[i]) return fail(fmt::format("missing field `{}`", kFields[i]));
  }
  return from_fields(fields);
}

ConversationMessage stored_message(std::string id, std::string conversation_id, const NewConversationMessage& m) {
  // Aggregate initialisation: the base message comes first, then the two derived members in the
  // order they are declared.
  return ConversationMessage{m, std::move(id), std::move(conversation_id)};
}

Result<ConversationLoader> ConversationLoader::prepare(sqlite::Connection& db) {
  auto conversation = VRIX_TRY(db.prepare(kSelectConversation));
  auto messages = VRIX_TRY(db.prepare(kSelectMessages));
  return ConversationLoader(std::move(conversation), std::move(messages));
}

Result<ConversationRecord> ConversationLoader::load(const std::string& id) {
  using sqlite::Type;
  // The index is the position in the SELECT list that was being read, counted from 0, not the
  // position in the table.
  auto wrong_type = [](int col) { return fmt::format("invalid column type at index {}", col); };
  auto text = [&](sqlite::Statement& st, int col) -> Result<std::string> {
    // SQLite lets a column hold values of other types and its getters convert them silently, so
    // the stored type is checked before reading.
    if (st.column_type(col) != Type::text) return fail(wrong_type(col));
    return st.column_text(col).value_or(std::string());
  };
  auto optional_text = [&](sqlite::Statement& st, int col) -> Result<std::optional<std::string>> {
    if (st.column_type(col) == Type::null) return std::optional<std::string>();
    if (st.column_type(col) != Type::text) return fail(wrong_type(col));
    return st.column_text(col);
  };
  auto integer = [&](sqlite::Statement& st, int col) -> Result<std::int64_t> {
    if (st.column_type(col) != Type::integer) return fail(wrong_type(col));
    return st.column_int(col);
  };

  ConversationRecord c;
  c.id = id;
  {
    auto& st = conversation_;
    // A statement that has been stepped must be reset before it can be bound again. Doing it at
    // the start also recovers from an earlier load that stopped on an error.
    VRIX_TRY(st.reset());
    VRIX_TRY(st.bind(1, id));
    auto row = VRIX_TRY(st.step());
    if (!row) return fail(std::string(kNoRowsText));
    auto title = text(st, 0);
    auto type = text(st, 1);
    auto created = integer(st, 2);
    auto updated = integer(st, 3);
    auto tokens = integer(st, 4);
    auto note_ids = optional_text(st, 5);
    auto tags = optional_text(st, 6);
    auto pinned = integer(st, 7);
    // All eight columns are read first and their errors then looked at in column order, so the
    // leftmost bad column is the one reported.
    for (const Error* e : {title ? nullptr : &title.error(), type ? nullptr : &type.error(),
                                 created ? nullptr : &created.error(), updated ? nullptr : &updated.error(),
                                 tokens ? nullptr : &tokens.error(), note_ids ? nullptr : &note_ids.error(),
                                 tags ? nullptr : &tags.error(), pinned ? nullptr : &pinned.error()})
      if (e) return fail(*e);
    c.title = std::move(*title);
    c.type = std::move(*type);
    c.created_at = *created;
    c.updated_at = *updated;
    c.total_tokens = *tokens;
    c.note_ids = std::move(*note_ids);
    c.tags = std::move(*tags);
    c.pinned = *pinned != 0;
    (void)st.reset();
  }
  auto& st = messages_;
  VRIX_TRY(st.reset());
  VRIX_TRY(st.bind(1, id));
  for (;;) {
    auto row = VRIX_TRY(st.step());
    if (!row) break;
    ConversationMessage stored;
    NewConversationMessage& m = stored;
    // The targets follow SELECT columns 0 to 4, so a change to the query's order must be made here
    // too.
    std::string* texts[] = {&stored.id, &stored.conversation_id, &m.role, &m.content, &m.type};
    for (int col = 0; col < 5; ++col) {
      auto t = VRIX_TRY(text(st, col));
      *texts[col] = std::move(t);
    }
    auto ts = VRIX_TRY(integer(st, 5));
    m.timestamp = ts;
    if (st.column_type(6) != Type::null) {
      auto tokens = VRIX_TRY(integer(st, 6));
      m.tokens_used = tokens;
    }
    // Column 7 fills entry 0, column 8 entry 1 and column 9 entry 2.
    std::optional<std::string>* optionals[] = {&m.audio_url, &m.image_url, &m.model};
    for (int col = 7; col < 10; ++col) {
      auto t = VRIX_TRY(optional_text(st, col));
      *optionals[col - 7] = std::move(t);
    }
    c.messages.push_back(std::move(stored));
  }
  return c;
}

// Prepares both statements for a single id; a caller with many ids should keep one loader instead.
Result<ConversationRecord> load_conversation(sqlite::Connection& db, const std::string& id) {
  auto loader = VRIX_TRY(ConversationLoader::prepare(db));
  return loader.load(id);
}

Result<std::string> insert_conversation(ConversationsStore& store, std::string_view title, std::string_view type,
                                        const std::optional<NewConversationMessage>& first) {
  std::string id = uuid::v4();
  auto now = VRIX_TRY(now_millis(*store.clock));
  {
    auto st = VRIX_TRY(store.db.prepare(kInsertConversation));
    // Every bind in the list runs before the first result is checked; the insert itself runs only
    // if all succeeded.
    for (auto r : {st.bind(1, id), st.bind(2, title), st.bind(3, type), st.bind(4, now), st.bind(5, now)})
      VRIX_TRY(r);
    VRIX_TRY(st.run());
  }
  // The conversation row has to exist by now, because the message refers to it through a foreign
  // key.
  if (first)
    VRIX_TRY(insert_conversation_message(store, id, *first));
  auto count = VRIX_TRY(step_count(store.db, "SELECT COUNT(*) FROM conversations"));
  // With 103 conversations stored, up to 3 are deleted, those with the oldest updatedAt first.
  // Pinned ones and the new one are not candidates, so the total can stay above the cap: with 100
  // pinned and one new, nothing is removed.
  if (count > kConversationCap) {
    auto st = VRIX_TRY(store.db.prepare(kApplyCap));
    VRIX_TRY(st.bind(1, count - kConversationCap));
    VRIX_TRY(st.bind(2, id));
    VRIX_TRY(st.run());
  }
  return id;
}

Result<std::string> insert_conversation_message(ConversationsStore& store, const std::string& conversation_id,
                                                const NewConversationMessage& m) {
  std::string id = uuid::v4();
  {
    auto st = VRIX_TRY(store.db.prepare(kInsertMessage));
    auto optional_text = [&](int index, const std::optional<std::string>& v) {
      return v ? st.bind(index, *v) : st.bind_null(index);
    };
    for (auto r : {st.bind(1, id), st.bind(2, conversation_id), st.bind(3, m.role), st.bind(4, m.content),
                   st.bind(5, m.type), st.bind(6, m.timestamp),
                   m.tokens_used ? st.bind(7, *m.tokens_used) : st.bind_null(7), optional_text(8, m.audio_url),
                   optional_text(9, m.image_url), optional_text(10, m.model)})
      VRIX_TRY(r);
    VRIX_TRY(st.run());
  }
  // updatedAt takes the store's clock, not m.timestamp, which is whatever the pages sent.
  auto now = VRIX_TRY(now_millis(*store.clock));
  // Near the limit the sum is clamped: a total of 9223372036854775800 plus 10 tokens exceeds the
  // threshold 9223372036854775797 and is stored as 9223372036854775807.
  auto st = VRIX_TRY(store.db.prepare(kAddTokens));
  // A message without a token count adds 0, yet still moves updatedAt.
  for (auto r : {st.bind(1, now), st.bind(2, m.tokens_used.value_or(0)), st.bind(3, conversation_id)})
    VRIX_TRY(r);
  VRIX_TRY(st.run());
  return id;
}

// The query must already be bound. A row without text in column 0 adds an empty string, so the
// result has one entry per row.
Result<std::vector<std::string>> collect_conversation_ids(sqlite::Statement& query) {
  std::vector<std::string> ids;
  for (;;) {
    auto row = VRIX_TRY(query.step());
    if (!row) return ids;
    ids.push_back(query.column_text(0).value_or(std::string()));
  }
}

void emit_conversation_created(const CommandContext& ctx, const ConversationRecord& record) {
  ctx.emit(kConversationCreatedEvent(record));
}

}  // namespace vrix::chat
