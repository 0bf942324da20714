/*
 * Keeps a capture that is winding down from altering a record that a newer capture has taken over.
 * Each capture holds the generation it was given at its start, and failure reports and the end
 * guard compare it with the record's, under the lock, before they write.
 */
#include "realtime/capture_end_guard.hpp"

#include "base/log.hpp"
#include "realtime/audio_chunk.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {

namespace {
// If generation 1 is still ending when `begin_capture` hands out 2, its writes are refused.
// Without a generation, every caller counts as current.
bool is_current(const RealtimeRecord& r, std::optional<std::uint64_t> generation) {
  return !generation || r.capture_generation == *generation;
}
}  // namespace

Result<std::uint64_t> begin_capture(RealtimeState& record) {
  auto lock = VRIX_TRY(record.lock());
  return ++lock->capture_generation;
}

bool fail_audio_check_capture(RealtimeState& record, std::optional<std::uint64_t> generation) {
  auto lock = record.lock();
  if (!lock) return false;
  auto& r = **lock;
  if (!r.audio_check) return false;
  if (r.active && is_current(r, generation)) {
    r.audio_check->failed = true;
    r.audio_check->active = false;
    r.active = false;
  }
  // True even when nothing was changed, which stops `report_capture_failure` from treating a check
  // as a listen session.
  return true;
}

bool is_audio_check_record(RealtimeState& record) {
  auto lock = record.lock();
  return lock && (*lock)->audio_check.has_value();
}

void report_capture_failure(RealtimeState& record, std::uint64_t generation, shell::EventBus& events,
                            const PageEvent<>& event, std::string_view warning_line) {
  if (fail_audio_check_capture(record, generation)) return;
  bool was_active = false;
  std::optional<WsSender> sender;
  {
    auto lock = record.lock();
    if (!lock) return;
    auto& r = **lock;
    // Tested again because the lock was released after the call above.
    if (r.capture_generation != generation) return;
    r.audio_capture_failed = true;
    was_active = r.active;
    sender = r.writer;
  }
  // The lock is released before the log line, the event and the send.
  if (!was_active) return;
  log::warn(kRealtimeLogTarget, "{}", warning_line);
  events.emit(event());
  if (sender) sender->send(WsMessage::close());
}

CaptureEndGuard::~CaptureEndGuard() {
  if (!record_) return;
  auto lock = record_->lock();
  if (!lock) return;
  auto& r = **lock;
  if (!is_current(r, generation_)) return;
  // A check finished on request is already inactive here, so its normal end is not recorded as a
  // failure.
  if (r.active && r.audio_check) {
    r.audio_check->active = false;
    r.audio_check->failed = true;
  }
  r.capture_ended = true;
}

}  // namespace vrix::realtime
