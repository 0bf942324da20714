#include "capture/screen_watch_state.hpp"

#include <algorithm>

namespace vrix::capture {

json::Record frame_meta_to_json(const CapturedFrame& frame) {
  json::Record r;
  r["id"] = frame.id;
  r["capturedAt"] = frame.captured_at;
  return r;
}

std::chrono::nanoseconds frame_age(const CapturedFrame& frame, Clock::SteadyTime now) {
  if (frame.captured_instant >= now) return std::chrono::nanoseconds::zero();
  return now - frame.captured_instant;
}

void WatchFields::clear_watch() {
  active = false;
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
  json::Record s;
  s["active"] = active;
  s["frames"] = json::Record::array();
  for (const auto& f : frames) s["frames"].push_back(frame_meta_to_json(f));
  s["manualFrame"] = manual_frame ? frame_meta_to_json(*manual_frame) : json::Record();
  s["error"] = error ? json::Record(*error) : json::Record();
  return s;
}

}  // namespace vrix::capture
