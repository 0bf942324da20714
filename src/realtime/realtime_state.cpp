/*
 * Resets the shared record between sessions and copies lists out of it. Both resets set the
 * surviving fields aside, assign defaults and move them back, so a new field is cleared at a stop
 * unless it is added to the kept ones.
 */
#include "realtime/realtime_state.hpp"

namespace vrix::realtime {

void RealtimeRecord::reset_for_start() {
  auto recent_lines = std::move(transcript.recent_lines);
  transcript = TranscriptState{};
  transcript.recent_lines = std::move(recent_lines);
  turn = TurnTracker{};
  end_of_turn_running = false;
  memory = MeetingMemory{};
  requests = RequestTable{};
  timeline = QuestionTimelines{};
  last_transcript_at.reset();
  debug_metrics = DebugMetrics{};
}

void RealtimeRecord::reset_for_stop() {
  auto kept_requests = std::move(requests);
  auto generation = capture_generation;
  // A start under way must still learn that it was stopped.
  const bool pending = start_pending;
  const bool stopped = stop_requested;
  // Left in place, the handle would be released by the assignment below, under the lock the
  // capture needs to end.
  auto capture = std::move(mic_capture);
  *this = RealtimeRecord{};
  mic_capture = std::move(capture);
  requests = std::move(kept_requests);
  capture_generation = generation;
  start_pending = pending;
  stop_requested = stopped;
}

bool is_current_session(const RealtimeRecord& record, const WsSender& own) {
  return record.writer && record.writer->same_channel(own);
}

Result<std::vector<ListenRequest>> copy_listen_requests(RealtimeState& state) {
  auto lock = VRIX_TRY(state.lock());
  return lock->requests.requests;
}

Result<std::vector<std::string>> copy_recent_transcript_lines(RealtimeState& state) {
  auto lock = VRIX_TRY(state.lock());
  const auto& lines = lock->transcript.recent_lines;
  // Copied into a vector because the source is another container and is readable only under the
  // lock.
  return std::vector<std::string>(lines.begin(), lines.end());
}

}  // namespace vrix::realtime
