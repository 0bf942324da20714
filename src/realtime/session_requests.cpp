/*
 * Forwards to the listen-request functions, handing over only the record's requests for closing
 * and emitting, but the whole record with clock and reason for an interruption.
 */
#include "realtime/session_requests.hpp"

#include "realtime/listen_requests.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {

void record_session_interruption(RealtimeRecord& record, shell::EventBus& events, const Clock& clock, std::string_view reason) {
  record_interruption(record, events, clock, reason);
}

void close_session_requests(RealtimeRecord& record) { close_requests(record.requests); }

void emit_session_requests(const RealtimeRecord& record, shell::EventBus& events) {
  emit_listen_requests(events, record.requests);
}

}  // namespace vrix::realtime
