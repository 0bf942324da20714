// Compiled once per case by the tests of this folder: without a case it must compile, and each case
// holds one way of emitting that must not.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "command.hpp"
#include "page_events.hpp"
#include "record_fields.hpp"

namespace vrix {

struct Step {
  std::int64_t count = 0;
  static constexpr std::string_view page_name = "Step";
  static constexpr auto fields = std::tuple{field("count", &Step::count)};
};

struct HandTyped {
  static constexpr std::string_view page_type = "T.Note";
};

void emit_every_way(shell::EventBus& bus, const CommandContext& ctx) {
  static constexpr PageEvent<Step> step{"update:progress"};
  static constexpr PageEvent<> connected{"realtime:connected"};
  static constexpr PageEvent<std::string> error{"realtime:answer-error"};
  static constexpr PageEvent<HandTyped> note{"notes:created"};
  bus.emit(step(Step{1}));
  bus.emit_to("listen", connected());
  ctx.emit(error("Token vide"));
  ctx.emit_to_caller(note(Written<HandTyped>{json::Text::raw("{}")}));
#if defined(EVENT_MISUSE_bare_string)
  bus.emit("update:progress", json::Text::null());
#elif defined(EVENT_MISUSE_bare_string_to_caller)
  ctx.emit_to_caller("text-chat-end", json::Text::null());
#elif defined(EVENT_MISUSE_unknown_name)
  static constexpr PageEvent<> misspelt{"realtime:conected"};
  bus.emit(misspelt());
#elif defined(EVENT_MISUSE_pages_only_name)
  // Only pages send it to one another.
  static constexpr PageEvent<> found{"update:found"};
  bus.emit(found());
#elif defined(EVENT_MISUSE_wrong_payload)
  bus.emit(step(std::string("42")));
#elif defined(EVENT_MISUSE_payload_without_one)
  bus.emit(connected(json::Text::null()));
#elif defined(EVENT_MISUSE_hand_typed_as_value)
  bus.emit(note(HandTyped{}));
#elif defined(EVENT_MISUSE_made_message)
  bus.emit(shell::EventMessage("update:progress", json::Text::null()));
#endif
}

}  // namespace vrix
