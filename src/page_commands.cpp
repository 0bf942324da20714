#include "page_commands.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "account/sign_in.hpp"
#include "account/sign_out.hpp"
#include "account/update_commands.hpp"
#include "chat/conversation_events.hpp"
#include "chat/stream_timeout.hpp"
#include "desktop/bar_commands.hpp"
#include "desktop/cursor_private.hpp"
#include "desktop/docking.hpp"
#include "desktop/screen_analysis.hpp"
#include "desktop/shortcuts.hpp"
#include "dispatcher.hpp"
#include "notes/note_events.hpp"
#include "page_events.hpp"
#include "realtime/audio_chunk.hpp"
#include "realtime/listen_context_apply.hpp"
#include "realtime/listen_requests.hpp"
#include "realtime/mic_capture.hpp"
#include "realtime/server_events.hpp"
#include "realtime/system_audio.hpp"
#include "realtime/transcript.hpp"
#include "realtime/transport.hpp"
#include "record_fields.hpp"

namespace vrix {

namespace {

std::string args_type(const CommandEntry& e) {
  if (e.args.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (std::size_t i = 0; i < e.args.size(); ++i) {
    const auto& a = e.args[i];
    if (i > 0) out += "; ";
    // An optional argument may be left out or passed as null.
    if (a.required)
      out += fmt::format("{}: {}", a.name, a.type);
    else
      out += fmt::format("{}?: {} | null", a.name, a.type);
  }
  return out + " }";
}

// The payload type of every event native code emits, from its `PageEvent`, in name order.
struct NativeEventEntry {
  std::string_view name;
  std::string (*type)(PageInterfaces&);
};

template <class P>
constexpr NativeEventEntry native_event(const PageEvent<P>& event) {
  return {event.name(), &event_payload_page_type<P>};
}

constexpr NativeEventEntry kNativeEvents[] = {
    native_event(desktop::kAdjustBackgroundOpacityEvent),
    native_event(desktop::kAnalyzeScreenEvent),
    native_event(account::kSignInErrorEvent),
    native_event(account::kSignInSuccessEvent),
    native_event(account::kSignedOutEvent),
    native_event(chat::kConversationsCleanupEvent),
    native_event(chat::kConversationCreatedEvent),
    native_event(chat::kConversationDeletedEvent),
    native_event(chat::kConversationUpdatedEvent),
    native_event(desktop::kCursorPrivateChanged),
    native_event(desktop::kDockZoneChangedEvent),
    native_event(notes::kFolderCreatedEvent),
    native_event(notes::kFolderDeletedEvent),
    native_event(notes::kFolderUpdatedEvent),
    native_event(desktop::kNotchNotificationEvent),
    native_event(notes::kNotesCleanupEvent),
    native_event(notes::kNotesClearedEvent),
    native_event(notes::kNoteCreatedEvent),
    native_event(notes::kNoteDeletedEvent),
    native_event(notes::kNoteUpdatedEvent),
    native_event(realtime::kAnswerChunkEvent),
    native_event(realtime::kAnswerEndEvent),
    native_event(realtime::kAnswerErrorEvent),
    native_event(realtime::kAnswerInterruptedEvent),
    native_event(realtime::kAnswerStartEvent),
    native_event(realtime::kConnectedEvent),
    native_event(realtime::kContextAppliedEvent),
    native_event(realtime::kDebugMetricsEvent),
    native_event(realtime::kDisconnectedEvent),
    native_event(realtime::kMicCaptureFailedEvent),
    native_event(realtime::kMicLevelEvent),
    native_event(realtime::kMicNoSignalEvent),
    native_event(realtime::kQuestionPromotedEvent),
    native_event(realtime::kQuestionTimelineEvent),
    native_event(realtime::kRequestUpdatedEvent),
    native_event(realtime::kRequestsEvent),
    native_event(realtime::kResponseDeltaEvent),
    native_event(realtime::kResponseDoneEvent),
    native_event(realtime::kServiceUnavailableEvent),
    native_event(realtime::kSystemAudioDiedEvent),
    native_event(realtime::kSystemAudioNoSignalEvent),
    native_event(realtime::kTranscriptDeltaEvent),
    native_event(realtime::kTranscriptFinalEvent),
    native_event(realtime::kTransportInterruptedEvent),
    native_event(chat::kChunkEvent),
    native_event(chat::kEndEvent),
    native_event(desktop::kToggleBackgroundOpacityEvent),
    native_event(account::kUpdateProgressEvent),
    native_event(account::kUpdateReadyEvent),
    native_event(desktop::kWindowVisibilityEvent),
};

// Each native event of the table has its one `PageEvent` here, in the table's order, and no other
// event is here: an event added to one side only, or declared twice, stops the build.
consteval bool native_events_follow_the_table() {
  std::size_t next = 0;
  for (const auto& e : kPageEvents) {
    if (e.origin != EventOrigin::native) continue;
    if (next == std::size(kNativeEvents) || kNativeEvents[next].name != e.name) return false;
    ++next;
  }
  return next == std::size(kNativeEvents);
}
static_assert(native_events_follow_the_table(), "kNativeEvents must list the native events of kPageEvents, in order");

const NativeEventEntry* native_entry(std::string_view name) {
  for (const auto& e : kNativeEvents)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace

std::vector<std::string_view> page_event_names() {
  std::vector<std::string_view> out;
  for (const auto& e : kPageEvents) out.push_back(e.name);
  return out;
}

std::string page_commands_ts() {
  std::string out =
      "// Generated by the native build from its command table and its list of events (cmake --build\n"
      "// --preset dev --target commands_ts); do not edit. A test fails when this file and they disagree.\n"
      "\n"
      "import type * as T from './types';\n"
      "\n"
      "// The arguments of every command, under their camelCase names; `?` marks an optional one.\n"
      "export interface CommandArgs {\n";
  for (const CommandEntry* e : registered_commands()) out += fmt::format("  {}: {};\n", e->name, args_type(*e));
  out +=
      "}\n"
      "\n"
      "export type CommandName = keyof CommandArgs;\n"
      "\n"
      "// The names of the events pages listen to or emit.\n"
      "export const eventNames = [\n";
  for (const auto& e : kPageEvents) out += fmt::format("  '{}',\n", e.name);
  out +=
      "] as const;\n"
      "\n"
      "export type EventName = (typeof eventNames)[number];\n";

  // The records first (in name order), then the maps that use them.
  PageInterfaces interfaces;
  std::string results;
  for (const CommandEntry* e : registered_commands())
    if (e->result_type) results += fmt::format("  {}: {};\n", e->name, e->result_type(interfaces));
  std::string payloads;
  for (const auto& e : kPageEvents) {
    const auto* native = native_entry(e.name);
    payloads += fmt::format("  '{}': {};\n", e.name, native ? native->type(interfaces) : std::string(e.pages_payload));
  }
  out +=
      "\n"
      "// The records native code answers or emits, as it writes them.\n";
  for (const auto& [name, declaration] : interfaces) out += "\n" + declaration;
  out +=
      "\n"
      "// What a command answers, for the commands whose answer a native record describes.\n"
      "export interface CommandResult {\n" +
      results +
      "}\n"
      "\n"
      "// The payload of every event; null for an event that carries none.\n"
      "export interface EventPayload {\n" +
      payloads + "}\n";
  return out;
}

}  // namespace vrix
