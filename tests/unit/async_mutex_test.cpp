#include "base/async/async_mutex.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vrix::async {
namespace {

// Tasks that each hold the mutex across a wait never overlap, on one thread or several; on one thread,
// where the order of asking is known, each gets it in that order.
TEST(AsyncMutex, HoldersNeverOverlapAndWaitersGoInOrder) {
  constexpr int kTasks = 6;
  for (int thread_count : {1, 3}) {
    SCOPED_TRACE(thread_count);
    asio::io_context io;
    AsyncMutex mutex;
    int inside = 0, most_inside = 0;
    std::vector<int> order;
    std::mutex order_mutex;
    auto task = [&](int n) -> asio::awaitable<void> {
      auto guard = co_await mutex.lock();
      {
        std::lock_guard l(order_mutex);
        order.push_back(n);
        most_inside = std::max(most_inside, ++inside);
      }
      asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
      co_await t.async_wait(asio::use_awaitable);
      std::lock_guard l(order_mutex);
      --inside;
    };
    for (int n = 0; n < kTasks; ++n) asio::co_spawn(io, task(n), asio::detached);
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) threads.emplace_back([&] { io.run(); });
    for (auto& t : threads) t.join();

    EXPECT_EQ(most_inside, 1);
    ASSERT_EQ(order.size(), std::size_t(kTasks));
    if (thread_count == 1) {
      EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
    EXPECT_TRUE(mutex.idle());
  }
}

// try_lock never waits: it takes a free mutex, and gives nothing while a task holds it or waits.
TEST(AsyncMutex, TryLockTakesOnlyAFreeMutex) {
  asio::io_context io;
  AsyncMutex mutex;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(mutex.try_lock());
  bool waiter_ran = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    waiter_ran = true;
  }, asio::detached);
  io.run_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(waiter_ran);
  first.reset();  // handed to the waiter, not freed
  EXPECT_FALSE(mutex.try_lock());
  io.restart();
  io.run();
  EXPECT_TRUE(waiter_ran);
  EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
}  // namespace vrix::async
