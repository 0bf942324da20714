/*
 * Ages frames, clears the watch and builds its status; these methods take no lock themselves, so
 * callers hold the state's lock around them.
 */
#include "capture/screen_watch_state.hpp"

#include <algorithm>

namespace vrix::capture {

std::chrono::nanoseconds frame_age(const CapturedFrame& frame, Clock::SteadyTime now) {
  if (frame.captured_instant >= now) return std::chrono::nanoseconds::zero();
  return now - frame.captured_instant;
}

void WatchFields::clear_watch() {
  active = false;
  // Tasks that kept the former number find a mismatch at their next check and stop.
  ++epoch;
  frames.clear();
  manual_frame.reset();
}

void WatchFields::prune_capture_frames(Clock::SteadyTime now) {
  auto expired = [now](const CapturedFrame& f) { return frame_age(f, now) >= kFrameLifetime; };
  if (manual_frame && expired(*manual_frame)) manual_frame.reset();
  std::erase_if(frames, expired);
}

json::Record WatchFields::status() const {
  return record_to_json(ScreenWatchStatus{active, {frames.begin(), frames.end()}, manual_frame, error});
}

}  // namespace vrix::capture
