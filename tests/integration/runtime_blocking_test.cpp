// Work handed to the blocking pool: its result comes back, and what it captured is released once.
#include <gtest/gtest.h>

#include "test_app.hpp"

namespace vrix {
namespace {

TEST(RunBlocking, ReturnsTheResultAndReleasesTheCapturesExactlyOnce) {
  test::TestApp t;
  auto& rt = t.app().runtime();
  auto shared = std::make_shared<int>(41);
  long during = 0, after = 0;
  auto task = [&rt, &during, &after, shared]() -> asio::awaitable<int> {
    auto work = [shared, &during] {
      during = shared.use_count();
      return *shared + 1;
    };
    int r = co_await rt.run_blocking(std::move(work));
    after = shared.use_count();
    co_return r;
  };
  EXPECT_EQ(rt.block_on(task()), 42);
  EXPECT_GE(during, 3);  // the test, the task and the work
  EXPECT_EQ(after, 2);   // the work is gone, the other two remain
  EXPECT_EQ(shared.use_count(), 2);  // the test and the task object
}

}  // namespace
}  // namespace vrix
