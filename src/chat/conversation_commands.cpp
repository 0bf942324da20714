/*
 * Serves the page's commands on the stored conversations: listing, loading, creating, extending,
 * renaming, pinning, linking to notes, deleting and cleaning up. Each command locks
 * ConversationsDb first and works on the SQLite connection inside the locked store. Commands that
 * insert do so through in_transaction, and changes to a single conversation row go through
 * update_and_reload. Writing commands emit their event only after the write succeeded and while
 * they still hold the store, then answer with JSON text; the two reading commands emit nothing.
 */
#include "chat/conversation_commands.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include "chat/conversation_events.hpp"
#include "chat/conversations_store.hpp"

namespace vrix::chat {

namespace {

// 24 × 60 × 60 × 1000, in the unit of the updatedAt column.
constexpr std::int64_t kDayMillis = 86'400'000;

// Runs `work` between BEGIN DEFERRED and COMMIT; any failure leaves nothing of it behind.
template <class F>
auto in_transaction(ConversationsStore& store, F&& work) -> decltype(work()) {
  // Deferred mode takes no database lock until the first statement needs one. Leaving before the
  // commit, by a failed `work` or an early return, destroys `tx` uncommitted.
  auto tx = VRIX_TRY(sqlite::Transaction::begin(store.db, sqlite::Transaction::Mode::deferred));
  auto result = work();
  if (!result) return result;
  // A failed commit is returned as the error, so the caller never gets the result of work that was
  // not stored.
  VRIX_TRY(tx.commit());
  return result;
}

json::Text answer(const ConversationRecord& record) { return record_text(record); }

struct GetConversationsArgs {
  // Absent means conversations of every type; a given text, even an empty one, is compared
  // exactly.
  std::optional<std::string> conversation_type;
  static constexpr auto fields = std::tuple{field("conversationType", &GetConversationsArgs::conversation_type)};
};

// The commands that name one conversation by its id.
struct ConversationIdArgs {
  std::string id;
  static constexpr auto fields = std::tuple{field("id", &ConversationIdArgs::id)};
};

struct CreateConversationArgs {
  std::string title;
  std::string conversation_type;
  std::optional<NewConversationMessage> initial_message;
  static constexpr auto fields = std::tuple{field("title", &CreateConversationArgs::title),
                                            field("conversationType", &CreateConversationArgs::conversation_type),
                                            field("initialMessage", &CreateConversationArgs::initial_message)};
};

struct AddMessageArgs {
  std::string conversation_id;
  NewConversationMessage message;
  static constexpr auto fields = std::tuple{field("conversationId", &AddMessageArgs::conversation_id),
                                            field("message", &AddMessageArgs::message)};
};

// Without a conversation id this starts a new conversation from title and type; with one, those
// two are still decoded but not used.
struct PersistConversationMessageArgs {
  std::optional<std::string> conversation_id;
  std::string title;
  std::string conversation_type;
  NewConversationMessage message;
  static constexpr auto fields =
      std::tuple{field("conversationId", &PersistConversationMessageArgs::conversation_id),
                 field("title", &PersistConversationMessageArgs::title),
                 field("conversationType", &PersistConversationMessageArgs::conversation_type),
                 field("message", &PersistConversationMessageArgs::message)};
};

struct RenameConversationArgs {
  std::string id;
  std::string new_title;
  static constexpr auto fields = std::tuple{field("id", &RenameConversationArgs::id),
                                            field("newTitle", &RenameConversationArgs::new_title)};
};

struct LinkConversationToNoteArgs {
  std::string conversation_id;
  std::string note_id;
  static constexpr auto fields = std::tuple{field("conversationId", &LinkConversationToNoteArgs::conversation_id),
                                            field("noteId", &LinkConversationToNoteArgs::note_id)};
};

struct CleanupOldConversationsArgs {
  std::int64_t older_than_days = 0;
  static constexpr auto fields =
      std::tuple{field("olderThanDays", &CleanupOldConversationsArgs::older_than_days)};
};

Result<json::Text> get_conversations(CommandContext& ctx, const GetConversationsArgs& args) {
  const auto& type = args.conversation_type;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  auto& conn = store->db;
  // Pinned conversations come first because 1 sorts above 0 in descending order, then the most
  // recently updated. Only the filtered text has a parameter, hence the conditional bind below.
  auto query = VRIX_TRY(conn.prepare(type ? "SELECT id FROM conversations WHERE type = ?1 ORDER BY pinned DESC, updatedAt DESC"
                                 : "SELECT id FROM conversations ORDER BY pinned DESC, updatedAt DESC"));
  if (type)
    VRIX_TRY(query.bind(1, *type));
  // The ids are gathered before any conversation is loaded, and the loop keeps their order, so the
  // list comes back sorted as the query gave it.
  auto ids = VRIX_TRY(collect_conversation_ids(query));
  // Prepared once and reused for each id, instead of preparing the same statements again per
  // conversation.
  auto loader = VRIX_TRY(ConversationLoader::prepare(conn));
  std::vector<ConversationRecord> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    // One conversation that fails to load fails the whole list; no partial list is returned.
    auto record = VRIX_TRY(loader.load(id));
    out.push_back(std::move(record));
  }
  store.unlock();
  return record_text(out);
}

Result<json::Text> get_conversation(CommandContext& ctx, const ConversationIdArgs& args) {
  const auto& id = args.id;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  auto record = VRIX_TRY(load_conversation(store->db, id));
  // The record is complete by now, so other commands need not wait while it is turned into text.
  store.unlock();
  return answer(record);
}

Result<json::Text> create_conversation(CommandContext& ctx, const CreateConversationArgs& args) {
  const auto& title = args.title;
  const auto& type = args.conversation_type;
  const auto& first = args.initial_message;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  // The conversation and its first message share one transaction, so a failing message leaves no
  // empty conversation behind.
  auto id = VRIX_TRY(in_transaction(*store, [&] { return insert_conversation(*store, title, type, first); }));
  // Read back after the commit, so that both the event and the answer show what is stored rather
  // than what was sent.
  auto record = VRIX_TRY(load_conversation(store->db, id));
  emit_conversation_created(ctx, record);
  return answer(record);
}

Result<json::Text> add_message(CommandContext& ctx, const AddMessageArgs& args) {
  const auto& conversation_id = args.conversation_id;
  const auto& message = args.message;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  // This id is the new message's, not the conversation's.
  auto id = VRIX_TRY(in_transaction(*store, [&] { return insert_conversation_message(*store, conversation_id, message); }));
  ctx.emit(kConversationUpdatedEvent(ConversationUpdated{conversation_id}));
  // Built from the input and the new id without reading the row again; the answer is the message
  // alone, where most writing commands return the whole conversation.
  return record_text(stored_message(id, conversation_id, message));
}

Result<json::Text> persist_conversation_message(CommandContext& ctx, const PersistConversationMessageArgs& args) {
  const auto& conversation_id = args.conversation_id;
  const auto& title = args.title;
  const auto& type = args.conversation_type;
  const auto& message = args.message;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  // The return type is spelled out because the branches return different types, a Result and a
  // plain string. Both yield the conversation's id, which the reload needs.
  auto id = VRIX_TRY(in_transaction(*store, [&]() -> Result<std::string> {
    if (!conversation_id) return insert_conversation(*store, title, type, message);
    // Only success matters here; the message's own id is dropped.
    VRIX_TRY(insert_conversation_message(*store, *conversation_id, message));
    return *conversation_id;
  }));
  auto record = VRIX_TRY(load_conversation(store->db, id));
  // A new conversation is announced with its full record, an extended one only by its id.
  if (conversation_id)
    ctx.emit(kConversationUpdatedEvent(ConversationUpdated{id}));
  else
    emit_conversation_created(ctx, record);
  return answer(record);
}

// Runs one UPDATE with `bind`, reloads the conversation and announces the change.
template <class Bind>
Result<json::Text> update_and_reload(CommandContext& ctx, ConversationsStore& store, const std::string& id,
                                     std::string_view sql, Bind&& bind) {
  // The caller must already hold the store's lock. The single UPDATE needs no explicit
  // transaction, since SQLite commits a lone statement by itself. Matching no row is not an error
  // for SQLite, so a successful run does not prove that the id exists; the event therefore waits
  // until the reload has succeeded.
  auto st = VRIX_TRY(store.db.prepare(sql));
  VRIX_TRY(bind(st));
  VRIX_TRY(st.run());
  auto record = VRIX_TRY(load_conversation(store.db, id));
  ctx.emit(kConversationUpdatedEvent(ConversationUpdated{id}));
  return answer(record);
}

Result<json::Text> rename_conversation(CommandContext& ctx, const RenameConversationArgs& args) {
  const auto& id = args.id;
  const auto& title = args.new_title;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  // The clock belongs to the store, so it is read only once the lock is held.
  auto now = VRIX_TRY(now_millis(*store->clock));
  return update_and_reload(ctx, *store, id, "UPDATE conversations SET title = ?1, updatedAt = ?2 WHERE id = ?3",
                           [&](sqlite::Statement& st) -> Result<void> {
                             // All three binds run, left to right, while the list is built; the
                             // loop then returns the first failure, before the statement can run.
                             for (auto r : {st.bind(1, title), st.bind(2, now), st.bind(3, id)})
                               if (!r) return r;
                             return {};
                           });
}

// Deleting an id that does not exist is no error in SQLite: the event is still emitted and the
// answer is null, so repeating the command does no harm.
Result<json::Text> delete_conversation(CommandContext& ctx, const ConversationIdArgs& args) {
  const auto& id = args.id;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  auto st = VRIX_TRY(store->db.prepare("DELETE FROM conversations WHERE id = ?1"));
  VRIX_TRY(st.bind(1, id));
  VRIX_TRY(st.run());
  ctx.emit(kConversationDeletedEvent(Deleted{id}));
  return json::Text::null();
}

// The flip happens inside the UPDATE, so the old value need not be read first: 0 becomes 1 and
// anything else becomes 0. updatedAt is left alone, so unpinning returns the conversation to its
// former place by date.
Result<json::Text> toggle_pin(CommandContext& ctx, const ConversationIdArgs& args) {
  const auto& id = args.id;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  return update_and_reload(ctx, *store, id,
                           "UPDATE conversations SET pinned = CASE WHEN pinned = 0 THEN 1 ELSE 0 END WHERE id = ?1",
                           [&](sqlite::Statement& st) { return st.bind(1, id); });
}

// The note ids after linking `note_id`: the stored array of strings with it appended when absent;
// NULL or anything else (malformed text, an array holding a non-string) gives the one id.
std::string linked_note_ids(const std::optional<std::string>& stored, const std::string& note_id) {
  json::Value list = json::Value::array();
  if (stored) {
    auto parsed = json::parse(*stored);
    // An empty stored array passes this test as well, so [] with "a" becomes ["a"].
    if (parsed && parsed->value.is_array() &&
        std::all_of(parsed->value.begin(), parsed->value.end(), [](const json::Value& v) { return v.is_string(); }))
      list = std::move(parsed->value);
  }
  // Linking twice changes nothing: ["a"] with "b" gives ["a","b"], and ["a"] with "a" stays ["a"].
  if (std::find(list.begin(), list.end(), json::Value(note_id)) == list.end()) list.push_back(note_id);
  return json::write(list);
}

Result<json::Text> link_conversation_to_note(CommandContext& ctx, const LinkConversationToNoteArgs& args) {
  const auto& id = args.conversation_id;
  const auto& note_id = args.note_id;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  // Declared outside the block because the text has to outlive the SELECT, which is finished at
  // the closing brace, before the UPDATE on the same table is prepared.
  std::optional<std::string> stored;
  {
    auto st = VRIX_TRY(store->db.prepare("SELECT noteIds FROM conversations WHERE id = ?1"));
    VRIX_TRY(st.bind(1, id));
    auto row = VRIX_TRY(st.step());
    // An unknown conversation ends here, before anything is written or announced.
    if (!row) return fail(std::string(kNoRowsText));
    stored = st.column_text(0);
  }
  // The list is read, extended and written back under one lock, so no other command can change it
  // in between. The UPDATE runs even if the note was already linked, which still renews updatedAt.
  std::string note_ids = linked_note_ids(stored, note_id);
  auto now = VRIX_TRY(now_millis(*store->clock));
  return update_and_reload(ctx, *store, id, "UPDATE conversations SET noteIds = ?1, updatedAt = ?2 WHERE id = ?3",
                           [&](sqlite::Statement& st) -> Result<void> {
                             for (auto r : {st.bind(1, note_ids), st.bind(2, now), st.bind(3, id)})
                               if (!r) return r;
                             return {};
                           });
}

// now − days × one day, held at the 64-bit bounds instead of wrapping.
std::int64_t cleanup_cutoff(std::int64_t now, std::int64_t days) {
  // With now = 1,700,000,000,000 and 30 days, the span is 2,592,000,000 and the cutoff
  // 1,697,408,000,000.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t span = 0;
  // Reached from about 107 billion days on. A huge positive age gives the lowest cutoff, below
  // which no row can lie, so nothing is deleted; wrapping could instead have produced a late
  // cutoff that deletes recent conversations.
  if (__builtin_mul_overflow(days, kDayMillis, &span)) return days > 0 ? kMin : kMax;
  std::int64_t cutoff = 0;
  // Subtracting a positive span can only fall below the range and a negative one only rise above
  // it, so the sign of `span` picks the bound.
  if (__builtin_sub_overflow(now, span, &cutoff)) return span > 0 ? kMin : kMax;
  return cutoff;
}

Result<json::Text> cleanup_old_conversations(CommandContext& ctx, const CleanupOldConversationsArgs& args) {
  const auto days = args.older_than_days;
  auto db = ctx.state<ConversationsDb>();
  auto store = VRIX_TRY(db->lock());
  auto now = VRIX_TRY(now_millis(*store->clock));
  const std::int64_t cutoff = cleanup_cutoff(now, days);
  auto& conn = store->db;
  // Serves only to count the rows the DELETE will remove. Both statements must keep the same
  // condition and cutoff, and the lock must stay held between them, or the reported count would
  // differ from what was deleted. The comparison is strict, so a conversation updated exactly at
  // the cutoff stays, as do pinned ones of any age.
  auto select = VRIX_TRY(conn.prepare("SELECT id FROM conversations WHERE updatedAt < ?1 AND pinned = 0"));
  VRIX_TRY(select.bind(1, cutoff));
  auto ids = VRIX_TRY(collect_conversation_ids(select));
  auto remove = VRIX_TRY(conn.prepare("DELETE FROM conversations WHERE updatedAt < ?1 AND pinned = 0"));
  VRIX_TRY(remove.bind(1, cutoff));
  VRIX_TRY(remove.run());
  const auto count = static_cast<std::int64_t>(ids.size());
  // Emitted also when nothing was old enough, with a count of 0.
  ctx.emit(kConversationsCleanupEvent(CleanupCount{count}));
  return json::Text(json::Value(count));
}

// The handlers all return untyped JSON text, so `returning` is where the type of each answer is
// declared; a handler that changes its answer needs its entry changed too.
constexpr CommandEntry kConversationCommands[] = {
    sync_command<get_conversations>("get_conversations", Owner::chat).returning<std::vector<ConversationRecord>>(),
    sync_command<get_conversation>("get_conversation", Owner::chat).returning<ConversationRecord>(),
    sync_command<create_conversation>("create_conversation", Owner::chat).returning<ConversationRecord>(),
    sync_command<add_message>("add_message", Owner::chat).returning<ConversationMessage>(),
    sync_command<persist_conversation_message>("persist_conversation_message", Owner::chat)
        .returning<ConversationRecord>(),
    sync_command<rename_conversation>("rename_conversation", Owner::chat).returning<ConversationRecord>(),
    sync_command<delete_conversation>("delete_conversation", Owner::chat).returning<void>(),
    sync_command<toggle_pin>("toggle_pin", Owner::chat).returning<ConversationRecord>(),
    sync_command<link_conversation_to_note>("link_conversation_to_note", Owner::chat).returning<ConversationRecord>(),
    sync_command<cleanup_old_conversations>("cleanup_old_conversations", Owner::chat).returning<std::int64_t>(),
};

}  // namespace

// The span refers to the static table above, so it stays valid for the whole run.
std::span<const CommandEntry> conversation_commands() { return kConversationCommands; }

}  // namespace vrix::chat
