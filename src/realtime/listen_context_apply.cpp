/*
 * Carries a context change from the store into the session record and, when the record has a
 * writer, on to the realtime session. Both entry points end in the same step on the record; they
 * differ in where the context comes from and in whether a pending start gets marked. The store is
 * always dealt with first, and its lock is not held while the record is locked.
 */
#include "realtime/listen_context_apply.hpp"

#include <utility>

#include "notes/resume/context_sources.hpp"
#include "notes/resume/resume_db.hpp"
#include "realtime/session_instructions.hpp"
#include "shell/application.hpp"

namespace vrix::realtime {

namespace {

// The documents are loaded only when the context calls for them; otherwise the result is empty,
// which also clears any the record held before.
std::optional<std::string> session_documents(shell::Application& app, const std::optional<ListenContext>& context) {
  if (!uses_context_documents(context)) return std::nullopt;
  return notes::load_context_sources(*app.state().get<notes::ResumeDb>());
}

// Steps from the record on: the context is already stored.
// `from_start` is the start's own re-apply, which must not mark the record again.
Result<void> apply_to_record(shell::Application& app, RealtimeState& state, const ListenContext& merged, bool from_start) {
  auto lock = VRIX_TRY(state.lock());
  auto& r = *lock;
  if (r.start_pending && !from_start) r.reapply_context = true;
  const std::optional<ListenContext> context = merged;
  r.answer_budget = answer_budget(context);
  r.context_json = listen_context_json(context);
  // Without a writer only the answer budget and `context_json` change; the record's documents and
  // instructions stay as they were.
  if (r.writer) {
    // The documents are read with the record held: lock order record, then resume.db.
    r.context_documents = session_documents(app, context);
    r.instructions = build_listen_instructions(context, r.context_documents);
    (void)r.writer->send(WsMessage::text_frame(json::write(build_session_update(r.instructions, r.transcription_languages))));
  }
  app.events().emit(kContextAppliedEvent());
  return {};
}

}  // namespace

Result<void> apply_listen_context(shell::Application& app, ListenContextStore& store, RealtimeState& state,
                                  ListenContext context, ContextChange change) {
  ListenContext stored;
  if (change == ContextChange::merge) {
    auto merged = VRIX_TRY(store.merge(std::move(context)));
    stored = std::move(merged);
  } else {
    // Passes a copy, because the same context is still needed for the record below.
    VRIX_TRY(store.replace(context));
    stored = std::move(context);
  }
  return apply_to_record(app, state, stored, false);
}

Result<void> reapply_stored_context(shell::Application& app, ListenContextStore& store, RealtimeState& state) {
  {
    // The mark is read and cleared in one locked step. The scope ends the lock before
    // `apply_to_record` takes it again.
    auto lock = VRIX_TRY(state.lock());
    if (!std::exchange(lock->reapply_context, false)) return {};
  }
  auto stored = VRIX_TRY(store.copy());
  if (!stored) return {};
  return apply_to_record(app, state, *stored, true);
}

}  // namespace vrix::realtime
