#pragma once
// The holder of the running reading-follow session. This build never starts one (every start is
// refused), so the holder stays empty; the exit path and the stop command still stop a held
// session cleanly.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/shared.hpp"
#include "base/async/event.hpp"
#include "base/async/task.hpp"

namespace vrix::realtime {

struct ReadingFollowSession {
  std::string follow_id;
  std::shared_ptr<async::Event> stop;
  async::TaskHandle<async::Done> task;
};

using ReadingFollowState = Shared<struct ReadingFollowStateTag, std::optional<ReadingFollowSession>>;

inline constexpr std::chrono::seconds kReadingFollowStopLimit{4};

// How long a stop waits for a session's task before aborting it; a test registers its own record in
// the state registry to shorten it.
struct ReadingFollowLimits {
  std::chrono::steady_clock::duration stop = kReadingFollowStopLimit;
};

// Signals the session to stop, waits for its task until `limit` has passed since the signal, then
// aborts it and waits until it has ended. Blocks the calling thread.
void stop_reading_follow_session(const ReadingFollowSession& session,
                                 std::chrono::steady_clock::duration limit = kReadingFollowStopLimit);

}  // namespace vrix::realtime
