/*
 * The page's commands for reading and changing the listen context. Two of them, the plain set and
 * clear, touch the store alone; update and the preferred language go through
 * `apply_listen_context` and so reach the session record too. The sources command reports either
 * the running session's own copy or what the store holds, depending on whether a session is
 * active.
 */
#include "realtime/listen_context_commands.hpp"

#include "command.hpp"
#include "notes/resume/context_sources.hpp"
#include "notes/resume/resume_db.hpp"
#include "realtime/listen_context.hpp"
#include "realtime/listen_context_apply.hpp"
#include "realtime/realtime_state.hpp"
#include "realtime/session_instructions.hpp"

namespace vrix::realtime {

namespace {

// The context is decoded by the `ArgDecoder` specialisation beside `ListenContext`, so the object
// and the positional form are both accepted, and a repeated key is refused.
struct ContextArgs {
  ListenContext context;
  static constexpr auto fields = std::tuple{field("context", &ContextArgs::context)};
};

struct LanguageArgs {
  std::string language;
  static constexpr auto fields = std::tuple{field("language", &LanguageArgs::language)};
};

json::Record context_or_null(const std::optional<ListenContext>& context) {
  return context ? to_json(*context) : json::Record(nullptr);
}

// Merges into the store and stops there: the record, a running session and the window's applied
// event are left alone. `update_listen_context` takes the same argument and does the rest.
Result<json::Text> set_listen_context(CommandContext& ctx, const ContextArgs& args) {
  VRIX_TRY(ctx.state<ListenContextStore>()->merge(args.context));
  return json::Text::null();
}

Result<json::Text> get_listen_context(CommandContext& ctx) {
  auto stored = VRIX_TRY(ctx.state<ListenContextStore>()->copy());
  return json::Text(context_or_null(stored));
}

// Empties the store only; a running session keeps the `context_json` and instructions it already
// has.
Result<json::Text> clear_listen_context(CommandContext& ctx) {
  VRIX_TRY(ctx.state<ListenContextStore>()->clear());
  return json::Text::null();
}

Result<json::Text> update_listen_context(CommandContext& ctx, const ContextArgs& args) {
  VRIX_TRY(apply_listen_context(ctx.app(), *ctx.state<ListenContextStore>(), *ctx.state<RealtimeState>(), args.context));
  return json::Text::null();
}

// The stored context with its translation language set ("" and "auto" clear it), stored in place of
// the old one rather than merged, so that clearing takes effect.
Result<json::Text> set_preferred_language(CommandContext& ctx, const LanguageArgs& args) {
  auto store = ctx.state<ListenContextStore>();
  auto state = ctx.state<RealtimeState>();
  auto stored = VRIX_TRY(store->copy());
  // An empty store starts from a context with every member absent. Choosing "auto" then stores
  // that context, so the store is no longer empty afterwards.
  ListenContext context = stored.value_or(ListenContext{});
  if (args.language.empty() || args.language == "auto") context.language.reset();
  else context.language = args.language;
  VRIX_TRY(apply_listen_context(ctx.app(), *store, *state, std::move(context), ContextChange::replace));
  return json::Text::null();
}

// While a session runs, what it uses (its own copy, however the store changed since); between
// sessions, what a session started from the store would use.
Result<json::Text> get_listen_context_sources(CommandContext& ctx) {
  std::optional<ListenContext> context;
  std::optional<std::string> documents;
  bool active = false;
  {
    // The record's lock covers only this block. Context and documents are copied out together, so
    // they belong to the same moment of the session.
    auto lock = VRIX_TRY(ctx.state<RealtimeState>()->lock());
    const auto& r = *lock;
    active = r.active;
    if (active) {
      // The session keeps its context as text, so it is decoded again here: "null" gives no
      // context, and text that can't be decoded fails the command.
      auto decoded = VRIX_TRY(parse_listen_context_json(r.context_json));
      context = std::move(decoded);
      documents = r.context_documents;
    }
  }
  // Decided by the flag read under the lock above; a session that starts after that is not noticed
  // in this answer.
  if (!active) {
    auto stored = VRIX_TRY(ctx.state<ListenContextStore>()->copy());
    context = std::move(stored);
    // With no other lock held.
    if (uses_context_documents(context)) documents = notes::load_context_sources(*ctx.state<notes::ResumeDb>());
  }
  json::Record out = json::Record::object();
  out["isActive"] = active;
  out["context"] = context_or_null(context);
  // Null stands for no documents, which includes a context that doesn't use them; an empty text
  // would stay an empty text.
  out["documents"] = documents ? json::Record(*documents) : json::Record(nullptr);
  return json::Text(out);
}

const CommandEntry kCommands[] = {
    sync_command<set_listen_context>("set_listen_context", Owner::realtime),
    sync_command<get_listen_context>("get_listen_context", Owner::realtime),
    sync_command<clear_listen_context>("clear_listen_context", Owner::realtime),
    sync_command<update_listen_context>("update_listen_context", Owner::realtime),
    sync_command<set_preferred_language>("set_preferred_language", Owner::realtime),
    sync_command<get_listen_context_sources>("get_listen_context_sources", Owner::realtime),
};

}  // namespace

// The span points at a static array, so it stays valid for the whole run.
std::span<const CommandEntry> listen_context_commands() { return kCommands; }

}  // namespace vrix::realtime
