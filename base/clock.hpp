#pragma once
// Wall and monotonic time behind one interface, so that lifetimes, back-offs and heartbeats can be
// tested with a manual clock instead of waiting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vrix {

class Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;
  using SteadyTime = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual WallTime wall_now() const = 0;
  virtual SteadyTime steady_now() const = 0;

  // Milliseconds and seconds since the Unix epoch, the units of the databases.
  std::int64_t unix_millis() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch()).count();
  }
  std::int64_t unix_seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
  }

  // The process-wide real clock.
  static std::shared_ptr<Clock> system();
};

// A clock that moves only when told to; both readings advance together. Waits measured on it
// (base/async/clock_wait.hpp) end when it is advanced far enough, not when real time passes.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime wall = WallTime(std::chrono::seconds(1'700'000'000)),
                       SteadyTime steady = SteadyTime(std::chrono::hours(1)))
      : wall_(wall), steady_(steady) {}

  WallTime wall_now() const override {
    std::lock_guard l(m_);
    return wall_;
  }
  SteadyTime steady_now() const override {
    std::lock_guard l(m_);
    return steady_;
  }
  // Moves both readings on, then runs, on this thread and in the order of their instants, the calls
  // whose instant has been reached.
  void advance(std::chrono::nanoseconds d);
  // Runs `due` once the steady reading reaches `at`: on the thread that advances the clock that far,
  // or at once on this thread when it reads `at` already. `due` must be quick and not block.
  void call_when_reached(SteadyTime at, std::function<void()> due) const;
  void set_wall(WallTime t) {
    std::lock_guard l(m_);
    wall_ = t;
  }

 private:
  mutable std::mutex m_;
  WallTime wall_;
  SteadyTime steady_;
  mutable std::multimap<SteadyTime, std::function<void()>> calls_;
};

// Milliseconds since the Unix epoch, truncated; 0 before the epoch.
std::uint64_t unix_millis_or_zero(Clock::WallTime t);

// Whole milliseconds from `from` to `now` (truncated); 0 when the clock reads earlier than `from`.
std::uint64_t elapsed_millis(Clock::SteadyTime from, Clock::SteadyTime now);

}  // namespace vrix
