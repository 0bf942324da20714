#include "realtime/capture_end_guard.hpp"

namespace vrix::realtime {

namespace {
bool is_current(const RealtimeRecord& r, std::optional<std::uint64_t> generation) {
  return !generation || r.capture_generation == *generation;
}
}  // namespace

Result<std::uint64_t> begin_capture(RealtimeState& record) {
  auto lock = record.lock();
  if (!lock) return fail(lock.error());
  return ++(*lock)->capture_generation;
}

bool fail_audio_check_capture(RealtimeState& record, std::optional<std::uint64_t> generation) {
  auto lock = record.lock();
  if (!lock) return false;
  auto& r = **lock;
  if (!r.audio_check) return false;
  if (r.is_active && is_current(r, generation)) {
    r.audio_check->failed = true;
    r.audio_check->active = false;
    r.is_active = false;
  }
  return true;
}

bool is_audio_check_record(RealtimeState& record) {
  auto lock = record.lock();
  return lock && (*lock)->audio_check.has_value();
}

CaptureEndGuard::~CaptureEndGuard() {
  if (!record_) return;
  auto lock = record_->lock();
  if (!lock) return;
  auto& r = **lock;
  if (!is_current(r, generation_)) return;
  if (r.is_active && r.audio_check) {
    r.audio_check->active = false;
    r.audio_check->failed = true;
  }
  r.capture_ended = true;
}

}  // namespace vrix::realtime
