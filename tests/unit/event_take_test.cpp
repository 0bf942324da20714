/*
 * Exercises the timed take of a resettable event: it answers true when a raise ends the wait and
 * false on timeout, and a taken raise is used up. The fixture runs three io_context threads, and
 * run() puts a coroutine on a strand of its own and blocks the test thread for the result. The
 * tests place the raise before, during and between waits, then race it against the taker over many
 * rounds.
 */
#include "base/async/event.hpp"

#include <gtest/gtest.h>

#include <future>
#include <semaphore>
#include <thread>
#include <vector>

namespace vrix::async {
namespace {

using namespace std::chrono_literals;

// A resettable event taken by one worker, as the usage outbox's wake is: on a multi-threaded
// io_context, so that a raise from another thread really races the taker.
class EventTakeTest : public ::testing::Test {
 protected:
  EventTakeTest() : guard_(asio::make_work_guard(io_)) {
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // The joins must come before the members go: destroying a joinable std::thread ends the program,
  // and the workers still use io_.
  ~EventTakeTest() override {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(asio::make_strand(io_), std::move(task), asio::use_future).get();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  Event signal_{Event::Kind::resettable};
};

TEST_F(EventTakeTest, WithoutARaiseTheWaitEndsAtItsTimeout) {
  EXPECT_FALSE(run(signal_.take_for(10ms)));
}

TEST_F(EventTakeTest, ARaiseBeforeTheWaitEndsItAtOnceAndSeveralRaisesCountOnce) {
  signal_.raise();
  signal_.raise();
  signal_.raise();
  EXPECT_TRUE(signal_.is_raised());
  auto woken = run([this]() -> asio::awaitable<std::vector<bool>> {
    std::vector<bool> r;
    r.push_back(co_await signal_.take_for(30s));
    r.push_back(co_await signal_.take_for(10ms));
    co_return r;
  }());
  EXPECT_EQ(woken, (std::vector<bool>{true, false}));
  EXPECT_FALSE(signal_.is_raised());
}

TEST_F(EventTakeTest, ARaiseWhileWaitingEndsTheWait) {
  EXPECT_FALSE(signal_.has_waiters());
  // Started without run(), which would block this thread until the timeout and leave nobody to
  // raise.
  auto waiting = asio::co_spawn(asio::make_strand(io_), signal_.take_for(30s), asio::use_future);
  // Raised only once the wait has begun, however long that takes.
  for (int i = 0; i < 10'000 && !signal_.has_waiters(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(signal_.has_waiters());
  signal_.raise();
  EXPECT_FALSE(signal_.has_waiters()) << "a raise ends the idle state at once";
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(signal_.has_waiters());
}

TEST_F(EventTakeTest, ARaiseDuringTheWorkBetweenWaitsIsKeptForTheNextWait) {
  std::promise<void> busy;
  std::promise<void> raised;
  // Named, so that the coroutine's captures outlive the co_spawn call.
  auto worker = [&]() -> asio::awaitable<std::vector<bool>> {
    std::vector<bool> r;
    r.push_back(co_await signal_.take_for(10ms));
    // The "flush": another thread raises while the waiter is not waiting.
    busy.set_value();
    // Blocks this pool thread on purpose: with no co_await pending, the raise finds no waiter and
    // has to be remembered by the event.
    raised.get_future().wait();
    r.push_back(co_await signal_.take_for(30s));
    co_return r;
  };
  auto flushes = asio::co_spawn(asio::make_strand(io_), worker(), asio::use_future);
  busy.get_future().wait();
  signal_.raise();
  // Set after the raise, so the second take_for cannot begin before the event is raised.
  raised.set_value();
  ASSERT_EQ(flushes.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(flushes.get(), (std::vector<bool>{false, true}));
}

TEST_F(EventTakeTest, NoRaiseIsLostWhateverMomentItArrives) {
  constexpr int kRounds = 300;
  std::binary_semaphore taken(0);
  std::thread raiser([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Shifts the timing in one round of three, so raises land at differing points of the taker's
      // loop.
      if (i % 3 == 1) std::this_thread::yield();
      signal_.raise();
      // Holds the next raise until this one was taken. Two raises before one take would count
      // once, and the total would fall short of 300.
      taken.acquire();
    }
  });
  int woken = run([&]() -> asio::awaitable<int> {
    int n = 0;
    for (int i = 0; i < kRounds; ++i) {
      if (co_await signal_.take_for(10s)) ++n;
      // Released after a timeout too, so a lost raise shows up as a low count and not as a raiser
      // stuck in acquire().
      taken.release();
    }
    co_return n;
  }());
  raiser.join();
  EXPECT_EQ(woken, kRounds);
}

}  // namespace
}  // namespace vrix::async
