#pragma once
// Wall and monotonic time behind one interface, so that lifetimes, back-offs and heartbeats can be
// tested with a manual clock instead of waiting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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

  using CallId = std::uint64_t;
  // The same for an instant still ahead, with the id that cancels the call. When the clock reads
  // `at` already it runs nothing and returns nothing: a caller that holds a lock of its own is never
  // called back under it, and handles the reached instant itself.
  std::optional<CallId> call_when_reached_later(SteadyTime at, std::function<void()> due) const;
  // Drops a call that has not run yet; nothing for one that has.
  void cancel(CallId id) const;
  // How many calls wait for an instant ahead. A wait that ends otherwise cancels its call, so a test
  // reads from this that a task has reached its next wait on this clock.
  std::size_t waiting() const;

  void set_wall(WallTime t) {
    std::lock_guard l(m_);
    wall_ = t;
  }

 private:
  mutable std::mutex m_;
  WallTime wall_;
  SteadyTime steady_;
  // By instant, then in the order they were registered.
  mutable std::map<std::pair<SteadyTime, CallId>, std::function<void()>> calls_;
  mutable CallId next_call_ = 0;
};

// Milliseconds since the Unix epoch, truncated; 0 before the epoch.
std::uint64_t unix_millis_or_zero(Clock::WallTime t);

// Whole milliseconds from `from` to `now` (truncated); 0 when the clock reads earlier than `from`.
std::uint64_t elapsed_millis(Clock::SteadyTime from, Clock::SteadyTime now);

}  // namespace vrix
