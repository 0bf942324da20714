/*
 * Supplies the real clock and the manual clock's timed calls. ManualClock keeps pending calls in a
 * map ordered by instant and then by id; advance moves both readings, takes out the due calls
 * under the mutex and runs them after releasing it. Registration and cancellation use the same
 * mutex, so a call is either still in the map or already claimed by an advance.
 */
#include "base/clock.hpp"

#include <limits>
#include <vector>

namespace vrix {

namespace {
class SystemClock final : public Clock {
 public:
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

std::shared_ptr<Clock> Clock::system() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard l(m_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += d;
    // The largest id makes the bound include every call at exactly the new reading: at 5 s, keys
    // (5 s, 1) and (5 s, 2) are taken and (6 s, 3) stays.
    auto end = calls_.upper_bound({steady_, std::numeric_limits<CallId>::max()});
    for (auto it = calls_.begin(); it != end; ++it) due.push_back(std::move(it->second));
    calls_.erase(calls_.begin(), end);
  }
  // Outside the lock: a call may read the clock or wait on it again.
  for (auto& f : due) f();
}

void ManualClock::call_when_reached(SteadyTime at, std::function<void()> due) const {
  {
    std::lock_guard l(m_);
    if (at > steady_) {
      calls_.emplace(std::pair{at, ++next_call_}, std::move(due));
      return;
    }
  }
  due();
}

std::optional<ManualClock::CallId> ManualClock::call_when_reached_later(SteadyTime at, std::function<void()> due) const {
  std::lock_guard l(m_);
  if (at <= steady_) return std::nullopt;
  CallId id = ++next_call_;
  calls_.emplace(std::pair{at, id}, std::move(due));
  return id;
}

void ManualClock::cancel(CallId id) const {
  std::function<void()> dropped;  // destroyed outside the lock: it may own anything
  std::lock_guard l(m_);
  // Keys sort by instant first, so finding a bare id takes a scan.
  for (auto it = calls_.begin(); it != calls_.end(); ++it) {
    if (it->first.second != id) continue;
    dropped = std::move(it->second);
    calls_.erase(it);
    return;
  }
}

std::size_t ManualClock::waiting() const {
  std::lock_guard l(m_);
  return calls_.size();
}

std::uint64_t unix_millis_or_zero(Clock::WallTime t) {
  auto since = t.time_since_epoch();
  // Checked before the cast: -1 ms would otherwise wrap to 2^64 - 1.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t elapsed_millis(Clock::SteadyTime from, Clock::SteadyTime now) {
  if (now <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count());
}

}  // namespace vrix
