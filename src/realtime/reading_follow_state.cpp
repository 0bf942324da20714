/*
 * Ends a session's task, aborting it only when it outlasts the limit after the stop signal.
 */
#include "realtime/reading_follow_state.hpp"

namespace vrix::realtime {

void stop_reading_follow_session(const ReadingFollowSession& session, std::chrono::steady_clock::duration limit) {
  session.stop->raise();
  if (session.task.wait_for(limit)) return;
  session.task.abort();
  session.task.wait();
}

}  // namespace vrix::realtime
