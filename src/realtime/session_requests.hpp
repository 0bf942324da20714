#pragma once
// What the session's start, stop and transport end do to the listen requests, in one place: the
// interruption of the question in flight, the settling of the open requests, and the
// "realtime:requests" event with the whole list. Called with the record's lock held.
#include <string_view>

#include "realtime/realtime_state.hpp"

namespace vrix::shell {
class EventBus;
}

namespace vrix::realtime {

void record_session_interruption(RealtimeRecord& record, shell::EventBus& events, const Clock& clock, std::string_view reason);
void close_session_requests(RealtimeRecord& record);
void emit_session_requests(const RealtimeRecord& record, shell::EventBus& events);

}  // namespace vrix::realtime
