#pragma once
// Every event a page may listen to or emit. Native code emits one only through a `PageEvent<P>`, a
// name of this table paired with the type of its payload:
//
//   inline constexpr PageEvent<AnswerStart> kAnswerStartEvent{"realtime:answer-start"};
//   events.emit(kAnswerStartEvent(AnswerStart{.question = question}));
//
// A name outside the table, or one that only pages send, does not compile, and the event bus takes no
// bare string. The payload is written from its type: a record by its field table, a value as JSON,
// no payload as null. A writer of its own (a streaming writer that reuses the text it already wrote,
// or a hand writer no record has replaced yet) hands over its text as a `Written<P>`.
//
// The generated ui/src/bridge/commands.ts writes this table as `eventNames` and each event's payload
// type as `EventPayload`: the native events' types from their `PageEvent`, the others' from here.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json.hpp"
#include "record_fields.hpp"
#include "shell/event_bus.hpp"

namespace vrix {

// Who sends an event: native code, or only pages to one another (theme changes, onboarding steps)
// and screens still to come.
enum class EventOrigin : std::uint8_t { native, pages };

struct PageEventEntry {
  std::string_view name;
  EventOrigin origin;
  // For an event only pages send, its payload's page type (`T.` names a type of
  // ui/src/bridge/types.ts); a native event's comes from its `PageEvent`.
  std::string_view pages_payload = {};
};

namespace detail {
constexpr PageEventEntry native(std::string_view name) { return {name, EventOrigin::native}; }
constexpr PageEventEntry pages(std::string_view name, std::string_view payload) {
  return {name, EventOrigin::pages, payload};
}
}  // namespace detail

// In name order.
inline constexpr PageEventEntry kPageEvents[] = {
    detail::native("adjust-background-opacity"),
    detail::native("ask:analyze-screen"),
    detail::native("auth:callback-error"),
    detail::native("auth:callback-success"),
    detail::native("auth:signed-out"),
    detail::native("conversations:cleanup"),
    detail::native("conversations:created"),
    detail::native("conversations:deleted"),
    detail::native("conversations:updated"),
    detail::native("cursor-private:changed"),
    detail::native("dock-zone-changed"),
    detail::native("folders:created"),
    detail::native("folders:deleted"),
    detail::native("folders:updated"),
    // The Listen window asks its own page to close cleanly.
    detail::pages("listen:close-requested", "null"),
    detail::native("notch:notification"),
    detail::native("notes:cleanup"),
    detail::native("notes:cleared"),
    detail::native("notes:created"),
    detail::native("notes:deleted"),
    detail::native("notes:updated"),
    detail::pages("permissions:onboarding-complete", "null"),
    // Sent by the reading-follow screen that is still to come; the Listen page already subscribes.
    detail::pages("reading-follow:update", "T.ReadingFollowUpdate"),
    detail::native("realtime:answer-chunk"),
    detail::native("realtime:answer-end"),
    detail::native("realtime:answer-error"),
    detail::native("realtime:answer-interrupted"),
    detail::native("realtime:answer-start"),
    detail::native("realtime:connected"),
    detail::native("realtime:context-applied"),
    detail::native("realtime:debug-metrics"),
    detail::native("realtime:disconnected"),
    detail::native("realtime:mic-capture-failed"),
    // Native code sends the microphone's level; the Listen page sends its own while it measures.
    detail::native("realtime:mic-level"),
    detail::native("realtime:mic-no-signal"),
    detail::native("realtime:question-promoted"),
    detail::native("realtime:question-timeline"),
    detail::native("realtime:request-updated"),
    detail::native("realtime:requests"),
    detail::native("realtime:response-delta"),
    detail::native("realtime:response-done"),
    detail::native("realtime:service-unavailable"),
    detail::native("realtime:system-audio-capture-died"),
    detail::native("realtime:system-audio-no-signal"),
    detail::native("realtime:transcript-delta"),
    detail::native("realtime:transcript-final"),
    detail::native("realtime:transport-interrupted"),
    detail::native("text-chat-chunk"),
    detail::native("text-chat-end"),
    // The theme store declares and checks its own message.
    detail::pages("theme-sync", "unknown"),
    detail::native("toggle-background-opacity"),
    detail::pages("tutorial:restart", "null"),
    detail::pages("update:found", "null"),
    detail::pages("update:onboarding-complete", "null"),
    detail::native("update:progress"),
    detail::native("update:ready"),
    detail::native("window-visibility-changed"),
};

consteval bool is_native_page_event(std::string_view name) {
  return std::ranges::any_of(kPageEvents,
                             [&](const PageEventEntry& e) { return e.name == name && e.origin == EventOrigin::native; });
}

// A payload the pages type by hand (`T::page_type`, a TypeScript type), written by a hand writer: its
// text can only be handed over as a `Written`.
template <class T>
concept HandTypedPayload = requires {
  { T::page_type } -> std::convertible_to<std::string_view>;
};

// The text of a P written by a writer of its own, byte for byte what the pages receive.
template <class P>
struct Written {
  json::Text text;
};

template <class P>
class PageEvent;

namespace detail {
// A message of the event bus made only by a `PageEvent`.
class PageEventMessage final : public shell::EventMessage {
  template <class>
  friend class vrix::PageEvent;
  PageEventMessage(std::string_view name, json::Text payload) : EventMessage(name, std::move(payload)) {}
};

// What a payload of type P is passed as: a text as a view, any other value by reference (and an event
// without a payload takes none).
template <class P>
struct PayloadArgumentOf {
  using type = const P&;
};
template <>
struct PayloadArgumentOf<std::string> {
  using type = std::string_view;
};
struct NoPayload {};
template <>
struct PayloadArgumentOf<void> {
  using type = NoPayload;
};
template <class P>
using PayloadArgument = typename PayloadArgumentOf<P>::type;
}  // namespace detail

// An event name native code may emit, with the type of its payload (void: none, sent as null).
template <class P = void>
class PageEvent {
 public:
  using Payload = P;

  consteval PageEvent(const char* name) : name_(name) {  // NOLINT(google-explicit-constructor)
    // Not a constant expression, so a name the table does not hold as a native event stops the build.
    if (!is_native_page_event(name_)) throw "not a native event of the page event table";
  }

  constexpr std::string_view name() const { return name_; }
  constexpr operator std::string_view() const { return name_; }  // NOLINT(google-explicit-constructor)
  friend constexpr bool operator==(const PageEvent& event, std::string_view name) { return event.name_ == name; }

  detail::PageEventMessage operator()() const
    requires std::is_void_v<P>
  {
    return {name_, json::Text::null()};
  }

  detail::PageEventMessage operator()(detail::PayloadArgument<P> payload) const
    requires(!std::is_void_v<P> && !HandTypedPayload<P>)
  {
    if constexpr (std::is_same_v<P, std::string>)
      return {name_, json::Text::string(payload)};
    else
      return {name_, record_text(payload)};
  }

  detail::PageEventMessage operator()(Written<P> payload) const
    requires(!std::is_void_v<P>)
  {
    return {name_, std::move(payload.text)};
  }

 private:
  std::string_view name_;
};

// The page type of an event's payload, and the declarations of the records it uses.
template <class P>
std::string event_payload_page_type(PageInterfaces& interfaces) {
  if constexpr (HandTypedPayload<P>)
    return std::string(P::page_type);
  else
    return page_type_of<P>(interfaces);
}

}  // namespace vrix
