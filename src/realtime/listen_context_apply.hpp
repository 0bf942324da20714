#pragma once
// A change of the user's listen context, carried into the session record and, while a session runs,
// into the realtime session itself (new instructions in a session.update).
//
// Lock order: `ListenContextStore` (released before the next), then `RealtimeState`, then `ResumeDb`
// inside it for the documents. Queuing the session.update and emitting the event happen under the
// `RealtimeState` lock; neither blocks. Any thread (the commands call it on the main thread).
#include <string_view>

#include "base/result.hpp"
#include "page_events.hpp"
#include "realtime/listen_context.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix::shell {
class Application;
}

namespace vrix::realtime {

inline constexpr PageEvent<> kContextAppliedEvent{"realtime:context-applied"};

// How the new context reaches the store: merged into the stored one (a page's partial change) or
// replacing it (the preferred language, whose absent `language` must clear the stored one).
enum class ContextChange { merge, replace };

// Stores the context, then sets the answer budget and `context_json` from what is now stored; while
// a session runs also the documents and instructions, and queues session.update with the start's
// transcription languages (a closed channel drops it). Emits "realtime:context-applied" on success.
// A poisoned store or record fails with kPoisonedLock; a change already stored stays.
//
// A change that lands while a start is under way would be overwritten by the start's own copy of the
// context, so it also marks the record; the start re-applies the stored context once it has queued
// its configuration (`reapply_stored_context`).
Result<void> apply_listen_context(shell::Application& app, ListenContextStore& store, RealtimeState& state,
                                  ListenContext context, ContextChange change = ContextChange::merge);

// The start's mend for a change that raced it: when the record was marked, clears the mark and
// applies a copy of the stored context to the record and the session (as above, without storing).
// A store emptied meanwhile leaves the session as the start made it.
Result<void> reapply_stored_context(shell::Application& app, ListenContextStore& store, RealtimeState& state);

}  // namespace vrix::realtime
