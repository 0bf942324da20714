#pragma once
// What every capture loop shares about its record: the capture generation it runs under, the guard
// that marks its end, the two questions about an audio check's record, and how a capture that broke
// down is reported.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "page_events.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix::shell {
class EventBus;
}  // namespace vrix::shell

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

// The capture running under `generation` broke down. An audio check is failed; otherwise the record is
// marked `audio_capture_failed`, and a listen session that still runs gets `warning_line` in the log, the
// event `event` and a close request on its socket, in that order. A capture that is no longer current
// leaves the record alone.
void report_capture_failure(RealtimeState& record, std::uint64_t generation, shell::EventBus& events,
                            const PageEvent<>& event, std::string_view warning_line);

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
