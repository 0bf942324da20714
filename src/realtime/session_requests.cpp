#include "realtime/session_requests.hpp"

#include "shell/event_bus.hpp"
#include "realtime/transport.hpp"

namespace vrix::realtime {

// The request table arrives with the listen requests; until then a session has no requests.
void record_session_interruption(RealtimeRecord&, shell::EventBus&, std::string_view) {}
void close_session_requests(RealtimeRecord&) {}
void emit_session_requests(const RealtimeRecord&, shell::EventBus& events) {
  events.emit(kRequestsEvent, json::Text::raw("[]"));
}

}  // namespace vrix::realtime
