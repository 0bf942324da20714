#pragma once
// The shared screen-watch state: whether a display is followed, the newest watch frame, the frame
// last given to the chat, the error that stopped the watch, the epoch that makes stale work
// harmless, and the permit that keeps the watch and the chat from capturing at the same time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/async/async_mutex.hpp"
#include "record_fields.hpp"

namespace vrix::capture {

using DisplayId = std::uint32_t;

// A frame is dropped once it is this old.
inline constexpr std::chrono::seconds kFrameLifetime{30};
// A new watch capture is due this long after the previous one ended.
inline constexpr std::chrono::seconds kWatchInterval{1};
// The longest age at which a chat frame may reuse the watch's newest frame.
inline constexpr std::chrono::milliseconds kLongestReuseAge{1500};
// How long the background tasks sleep between checks.
inline constexpr std::chrono::milliseconds kWatchTick{250};

struct CapturedFrame {
  std::string id;                                // UUID v4
  Clock::SteadyTime captured_instant;            // just before the capture started
  std::shared_ptr<const std::string> data_url;   // shared, never copied
  std::uint64_t captured_at = 0;                 // wall clock, ms since the Unix epoch

  // What the pages see of a frame.
  static constexpr std::string_view page_name = "CapturedFrame";
  static constexpr auto fields =
      std::tuple{field("id", &CapturedFrame::id), field("capturedAt", &CapturedFrame::captured_at)};
};

// {"id", "capturedAt"}.
inline json::Record frame_meta_to_json(const CapturedFrame& frame) { return record_to_json(frame); }

// The watch as the pages see it.
struct ScreenWatchStatus {
  bool active = false;
  std::vector<CapturedFrame> frames;
  std::optional<CapturedFrame> manual_frame;
  std::optional<std::string> error;

  static constexpr std::string_view page_name = "ScreenWatchStatus";
  static constexpr auto fields =
      std::tuple{field("active", &ScreenWatchStatus::active), field("frames", &ScreenWatchStatus::frames),
                 field("manualFrame", &ScreenWatchStatus::manual_frame), field("error", &ScreenWatchStatus::error)};
};

// Age of a frame at `now`; a frame from after `now` has age 0.
std::chrono::nanoseconds frame_age(const CapturedFrame& frame, Clock::SteadyTime now);

struct WatchFields {
  std::deque<CapturedFrame> frames;  // the watch's frames, oldest first (at most one)
  std::optional<CapturedFrame> manual_frame;
  std::optional<std::string> error;
  std::optional<DisplayId> monitor_id;  // none: the main display
  std::uint64_t epoch = 0;
  bool active = false;

  // Off, epoch + 1, frames and manual frame dropped; the error and the display are kept.
  void clear_watch();
  // Drops every frame that is kFrameLifetime old or older at `now`.
  void prune_capture_frames(Clock::SteadyTime now);
  // The {"active","frames","manualFrame","error"} status object.
  json::Record status() const;
};

struct ScreenWatchOptions {
  std::shared_ptr<Clock> clock = Clock::system();
  // The background tasks' sleep between checks; tests shorten it and move a manual clock instead.
  std::chrono::milliseconds tick = kWatchTick;
  // The clock the sleeps between checks are measured on.
  std::shared_ptr<const Clock> tick_clock = Clock::system();
};

class ScreenWatchState {
 public:
  explicit ScreenWatchState(ScreenWatchOptions options = {}) : options_(std::move(options)) {}

  auto lock() { return fields_.lock(); }
  Guarded<WatchFields>& fields() { return fields_; }
  // Held for each capture of the watch loop and of a chat frame, so that only one of them captures
  // at a time.
  async::AsyncMutex& capture_permit() { return permit_; }
  const Clock& clock() const { return *options_.clock; }
  std::chrono::milliseconds tick() const { return options_.tick; }
  const Clock& tick_clock() const { return *options_.tick_clock; }

  // Counts a watch loop from the moment it is started (before its task first runs) until its task
  // ends or is dropped, so that "one loop per display" can be read off at any time.
  class LoopCount {
   public:
    explicit LoopCount(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) { ++*count_; }
    LoopCount(LoopCount&& other) noexcept : count_(std::move(other.count_)) {}
    LoopCount(const LoopCount&) = delete;
    LoopCount& operator=(const LoopCount&) = delete;
    LoopCount& operator=(LoopCount&&) = delete;
    ~LoopCount() {
      if (count_) --*count_;
    }

   private:
    std::shared_ptr<std::atomic<int>> count_;
  };
  LoopCount count_loop() { return LoopCount(loops_); }
  // The watch loops started and not yet ended.
  int running_loops() const { return loops_->load(); }

 private:
  ScreenWatchOptions options_;
  Guarded<WatchFields> fields_;
  async::AsyncMutex permit_;
  std::shared_ptr<std::atomic<int>> loops_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace vrix::capture
