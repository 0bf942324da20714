#pragma once
// Waiting in tests for something that must happen: polls a condition until it holds or a generous
// limit passes, so a slow machine only makes a test slower, never wrong.
#include <chrono>
#include <functional>
#include <thread>

namespace vrix::test {

// Polls `done` every `every` until it holds (true) or `limit` passes (false). Say what was awaited
// where the result is checked: `ASSERT_TRUE(wait_until(…)) << "the help sheet to show";`. A costly
// condition (a page script, a round trip to X) polls less often.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5),
                       std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace vrix::test
