#pragma once
// The main bar's own commands: moving it with the pointer (the page reports the pointer, native code
// moves the window, and the docked windows follow it as its children), making it see-through again,
// and the notch window under a camera notch with its notifications.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "command.hpp"
#include "page_events.hpp"
#include "record_fields.hpp"

namespace vrix::desktop {

// A notification for the notch window, shown for `durationMs`.
struct NotchMessage {
  std::string message;
  std::string notifType;
  std::uint64_t durationMs = 0;

  static constexpr std::string_view page_name = "NotchMessage";
  static constexpr auto fields =
      std::tuple{field("message", &NotchMessage::message), field("notifType", &NotchMessage::notifType),
                 field("durationMs", &NotchMessage::durationMs)};
};

inline constexpr PageEvent<NotchMessage> kNotchNotificationEvent{"notch:notification"};

std::span<const CommandEntry> bar_commands();

}  // namespace vrix::desktop
