#pragma once
// An event under any name, put straight onto the event bus the way the relay of a page's emit does:
// for tests of the bus and of the pages' delivery, where the name is the test's own.
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "shell/event_bus.hpp"

namespace vrix::test {

struct SentEvent final : shell::EventMessage {
  SentEvent(std::string_view name, json::Text payload) : EventMessage(name, std::move(payload)) {}
};

}  // namespace vrix::test
