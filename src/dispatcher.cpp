/*
 * Gathers the subsystems' command tables into one index, finds the entry for a page's call and
 * runs its handler. The tables feed a sorted, duplicate-checked list, and the hash map is filled
 * from that list, both built on first use and kept for the rest of the run. A call then goes from
 * lookup to `dispatch_entry`, which either answers on the spot or starts a task that answers
 * later. Results and exceptions alike end up as a `CommandAnswer`.
 */
#include "dispatcher.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/capture_commands.hpp"
#include "realtime/audio_check/audio_check.hpp"
#include "realtime/listen_context_commands.hpp"
#include "realtime/reading_follow_commands.hpp"
#include "realtime/request_commands.hpp"
#include "realtime/session_commands.hpp"
#include "account/update_commands.hpp"
#include "account/account_commands.hpp"
#include "account/settings.hpp"
#include "chat/chat_commands.hpp"
#include "training/training_commands.hpp"
#include "chat/conversation_commands.hpp"
#include "desktop/bar_commands.hpp"
#include "desktop/desktop_commands.hpp"
#include "desktop/docking_commands.hpp"
#include "desktop/onboarding_commands.hpp"
#include "notes/note_generation.hpp"
#include "notes/notes_commands.hpp"
#include "notes/resume/resume_commands.hpp"
#include "shell_commands.hpp"

namespace vrix {

namespace {

// Each subsystem contributes its table of commands here.
const std::vector<std::span<const CommandEntry>>& subsystem_tables() {
  static const std::vector<std::span<const CommandEntry>> tables = {
      shell_commands(),
      capture::capture_commands(),
      realtime::audio_check_commands(),
      realtime::realtime_commands(),
      realtime::request_commands(),
      realtime::listen_context_commands(),
      realtime::reading_follow_commands(),
      account::update_commands(),
      account::account_commands(),
      account::settings_commands(),
      notes::notes_commands(),
      notes::note_generation_commands(),
      notes::resume_commands(),
      chat::conversation_commands(),
      chat::chat_commands(),
      training::training_commands(),
      desktop::docking_commands(),
      desktop::onboarding_commands(),
      desktop::bar_commands(),
      desktop::desktop_commands(),
  };
  return tables;
}

std::vector<const CommandEntry*> build_index() {
  std::vector<const CommandEntry*> index;
  // The index keeps the entries' addresses and the spans own nothing, so each subsystem's table
  // must stay in place as long as the program dispatches.
  for (auto table : subsystem_tables())
    for (const auto& e : table) index.push_back(&e);
  std::sort(index.begin(), index.end(), [](auto* a, auto* b) { return a->name < b->name; });
  // Sorting has put equal names side by side, so comparing neighbours finds every duplicate.
  // Without this check, `emplace` in `by_name` would silently keep just one of the two.
  for (std::size_t i = 1; i < index.size(); ++i)
    if (index[i - 1]->name == index[i]->name)
      throw std::logic_error("command registered twice: " + std::string(index[i]->name));
  return index;
}

const std::vector<const CommandEntry*>& index() {
  static const std::vector<const CommandEntry*> idx = build_index();
  return idx;
}

// Every page call looks its command up by name: a hash beats the sorted index's eight comparisons.
const std::unordered_map<std::string_view, const CommandEntry*>& by_name() {
  static const auto map = [] {
    std::unordered_map<std::string_view, const CommandEntry*> m;
    m.reserve(index().size());
    for (const auto* e : index()) m.emplace(e->name, e);
    return m;
  }();
  return map;
}

shell::CommandAnswer to_answer(Result<json::Text>&& r) {
  if (r) return shell::CommandAnswer::success(std::move(*r));
  return shell::CommandAnswer::failure(r.error());
}

shell::CommandAnswer exception_answer(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    // The exception's text goes to the caller as the failure message.
    return shell::CommandAnswer::failure(ex.what());
  } catch (...) {
    return shell::CommandAnswer::failure("the command failed");
  }
}

// Handler and context are taken by value so that they live in the coroutine's frame: the handler
// works on a reference to the context across its suspensions.
asio::awaitable<void> run_async(AsyncHandler handler, std::shared_ptr<CommandContext> ctx, shell::AnswerChannel answer) {
  shell::CommandAnswer a;
  try {
    // Caught here because the task is spawned detached, which would drop the exception and leave
    // the call without an answer.
    a = to_answer(co_await handler(*ctx));
  } catch (...) {
    a = exception_answer(std::current_exception());
  }
  answer.send(std::move(a));
}

}  // namespace

std::span<const CommandEntry* const> registered_commands() { return index(); }

const CommandEntry* find_command(std::string_view name) {
  const auto& map = by_name();
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

bool invoke_dispatcher(shell::CommandCall& call) { return dispatch_entry(find_command(call.name), call); }

bool dispatch_entry(const CommandEntry* entry, shell::CommandCall& call) {
  // Must come before the moves below, so that a refused call is still whole for the caller.
  if (!entry) return false;
  auto answer = std::move(call.answer);
  // Copied before `call.app` is moved into the context, as the asynchronous branch still needs the
  // runtime.
  auto app = call.app;
  CommandContext ctx(std::move(call.name), std::move(call.arguments), std::move(call.window_label), std::move(call.app));
  if (entry->kind == Kind::sync) {
    shell::CommandAnswer a;
    try {
      a = to_answer(entry->sync(ctx));
    } catch (...) {
      a = exception_answer(std::current_exception());
    }
    answer.send(std::move(a));
    return true;
  }
  // Returns once the task is queued; the context and the answer channel move into it because this
  // frame is gone by the time it finishes.
  asio::co_spawn(app->runtime().executor(),
                 run_async(entry->async, std::make_shared<CommandContext>(std::move(ctx)), std::move(answer)),
                 asio::detached);
  return true;
}

}  // namespace vrix
