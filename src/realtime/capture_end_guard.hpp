#pragma once
// What every capture loop shares about its record: the capture generation it runs under, the guard
// that marks its end, and the two questions about an audio check's record.
#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix::realtime {

// Raises the record's capture generation and answers the new one, which the starting capture keeps
// for its whole life. Fails with the poisoned-lock text when the record is unusable.
Result<std::uint64_t> begin_capture(RealtimeState& record);

// True when the record belongs to an audio check; fails that check (check failed and inactive, record
// inactive) when it is still running. With a generation, a capture that is no longer current changes
// nothing. False when the lock is poisoned.
bool fail_audio_check_capture(RealtimeState& record, std::optional<std::uint64_t> generation = std::nullopt);

// True when the lock is not poisoned and the record carries an audio check.
bool is_audio_check_record(RealtimeState& record);

// Created first by a capture loop and destroyed last. Its destruction sets `capture_ended` and fails an
// audio check that is still active — unless the lock is poisoned or, with a generation, another
// capture has started on the record since.
class CaptureEndGuard {
 public:
  explicit CaptureEndGuard(std::shared_ptr<RealtimeState> record, std::optional<std::uint64_t> generation = std::nullopt)
      : record_(std::move(record)), generation_(generation) {}
  ~CaptureEndGuard();
  CaptureEndGuard(const CaptureEndGuard&) = delete;
  CaptureEndGuard& operator=(const CaptureEndGuard&) = delete;

 private:
  std::shared_ptr<RealtimeState> record_;
  std::optional<std::uint64_t> generation_;
};

}  // namespace vrix::realtime
