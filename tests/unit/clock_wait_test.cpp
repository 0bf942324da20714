// Waits measured on a clock: on a ManualClock they end when it is advanced that far and never
// before, whatever real time passes; on the system clock they are ordinary timers. The io_context
// runs only when a test polls it, so nothing happens between two steps of a test.
#include "base/async/clock_wait.hpp"

#include <gtest/gtest.h>

#include "base/async/channel.hpp"

#include <future>
#include <thread>

namespace vrix::async {
namespace {

using namespace std::chrono_literals;

TEST(ClockWait, ASleepOnAManualClockEndsWhenTheClockReachesItsEnd) {
  asio::io_context io;
  ManualClock clock;
  std::vector<std::string> ended;
  auto sleeper = [&](std::string name, std::chrono::milliseconds d) -> asio::awaitable<void> {
    co_await sleep_for(clock, d);
    ended.push_back(name);
  };
  asio::co_spawn(io, sleeper("long", 1000ms), asio::detached);
  asio::co_spawn(io, sleeper("short", 300ms), asio::detached);
  asio::co_spawn(io, sleeper("none", 0ms), asio::detached);
  io.poll();
  EXPECT_EQ(ended, std::vector<std::string>{"none"});
  clock.advance(299ms);
  io.poll();
  EXPECT_EQ(ended, std::vector<std::string>{"none"});
  clock.advance(1ms);
  io.poll();
  EXPECT_EQ(ended, (std::vector<std::string>{"none", "short"}));
  // One advance past the end is as good as many small ones.
  clock.advance(5s);
  io.poll();
  EXPECT_EQ(ended, (std::vector<std::string>{"none", "short", "long"}));
}

TEST(ClockWait, AWaitWhoseContextWentFirstIsFreedAndALaterAdvanceTouchesNothing) {
  ManualClock clock;
  std::weak_ptr<int> held;
  bool called = false;
  {
    asio::io_context io;
    auto token = std::make_shared<int>(1);
    held = token;
    asio::co_spawn(
        io,
        [&clock, token]() -> asio::awaitable<void> {
          co_await sleep_for(clock, 1s);
          (void)token;
        },
        asio::detached);
    call_after(clock, io.get_executor(), 1s, [&called] { called = true; });
    io.poll();
    token.reset();
    EXPECT_FALSE(held.expired()) << "the sleeping coroutine holds it";
  }
  EXPECT_TRUE(held.expired()) << "the coroutine went with its context";
  clock.advance(2s);
  EXPECT_FALSE(called) << "the call went with its context";
}

TEST(ClockWait, ACallAfterOnAManualClockRunsOnceWithinTheAdvanceThatReachesIt) {
  asio::io_context io;
  ManualClock clock;
  int calls = 0;
  call_after(clock, io.get_executor(), 400ms, [&] { ++calls; });
  io.poll();
  clock.advance(399ms);
  EXPECT_EQ(calls, 0);
  clock.advance(1ms);
  EXPECT_EQ(calls, 1) << "run by the advance itself, before any handler of the context";
  clock.advance(1h);
  io.poll();
  EXPECT_EQ(calls, 1);
  // Its placeholder wait was cancelled: the context ran out of work.
  EXPECT_TRUE(io.stopped());
}

TEST(ClockWait, ACallAheadCanBeCancelledAndAnInstantReachedAlreadyIsRefused) {
  ManualClock clock;
  int ran = 0;
  auto first = clock.call_when_reached_later(clock.steady_now() + 1s, [&] { ran += 1; });
  auto second = clock.call_when_reached_later(clock.steady_now() + 2s, [&] { ran += 10; });
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(clock.waiting(), 2u);
  clock.cancel(*first);
  EXPECT_EQ(clock.waiting(), 1u);
  EXPECT_FALSE(clock.call_when_reached_later(clock.steady_now(), [&] { ran += 100; })) << "due already";
  EXPECT_EQ(clock.waiting(), 1u);
  clock.advance(2s);
  EXPECT_EQ(ran, 10) << "the cancelled call and the refused one never run";
  EXPECT_EQ(clock.waiting(), 0u);
  clock.cancel(*second);  // ran already: nothing to drop
  EXPECT_EQ(ran, 10);
}

// A receive limited on a ManualClock: it runs out only when the clock reaches the limit, and a wait
// that ends otherwise (a value, the end of the channel) leaves nothing on the clock.
TEST(ClockWait, AChannelReceiveOnAManualClockRunsOutAtItsLimitOnly) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  auto clock = std::make_shared<ManualClock>();
  auto channel = make_channel<int>();
  auto& tx = channel.first;
  auto& rx = channel.second;
  auto receive = [&] { return asio::co_spawn(io, rx.recv_for(500ms, clock), asio::use_future); };
  auto done = [](const auto& f) { return f.wait_for(0s) == std::future_status::ready; };

  auto quiet = receive();
  io.poll();
  EXPECT_EQ(clock->waiting(), 1u);
  clock->advance(499ms);
  io.poll();
  EXPECT_FALSE(done(quiet));
  clock->advance(1ms);
  EXPECT_EQ(clock->waiting(), 0u);
  io.poll();
  ASSERT_TRUE(done(quiet));
  auto ran_out = quiet.get();
  EXPECT_TRUE(ran_out.timed_out);
  EXPECT_FALSE(ran_out.value);

  auto woken = receive();
  io.poll();
  EXPECT_EQ(clock->waiting(), 1u);
  EXPECT_EQ(tx.try_send(7), SendStatus::sent);
  EXPECT_EQ(clock->waiting(), 0u) << "the value took the wait off the clock before the send returned";
  io.poll();
  ASSERT_TRUE(done(woken));
  EXPECT_EQ(woken.get().value, 7);

  auto ended = receive();
  io.poll();
  EXPECT_EQ(clock->waiting(), 1u);
  tx.close();
  EXPECT_EQ(clock->waiting(), 0u);
  clock->advance(1h);
  io.poll();
  ASSERT_TRUE(done(ended));
  auto closed = ended.get();
  EXPECT_FALSE(closed.value);
  EXPECT_FALSE(closed.timed_out) << "the end of the channel, not the limit";
}

// A scheduled call runs like call_after's unless its owner dropped it first; a dropped one holds its
// context no longer, whichever the clock.
TEST(ClockWait, AScheduledCallRunsOnceUnlessDroppedFirst) {
  auto manual = std::make_shared<ManualClock>();
  {
    asio::io_context io;
    int calls = 0;
    ScheduledCall kept(manual, io.get_executor(), 400ms, [&] { ++calls; });
    auto dropped = std::make_unique<ScheduledCall>(manual, io.get_executor(), 400ms, [&] { calls += 10; });
    EXPECT_EQ(manual->waiting(), 2u);
    dropped.reset();
    EXPECT_EQ(manual->waiting(), 1u);
    manual->advance(399ms);
    EXPECT_EQ(calls, 0);
    manual->advance(1ms);
    EXPECT_EQ(calls, 1) << "within the advance that reached it";
    manual->advance(1h);
    EXPECT_EQ(calls, 1);
  }
  {
    asio::io_context io;
    bool called = false;
    auto dropped = std::make_unique<ScheduledCall>(Clock::system(), io.get_executor(), 1h, [&] { called = true; });
    dropped.reset();
    io.poll();
    EXPECT_TRUE(io.stopped()) << "the cancelled wait was the only work";
    EXPECT_FALSE(called);
    std::promise<void> ran;
    ScheduledCall kept(Clock::system(), io.get_executor(), 1ms, [&] { ran.set_value(); });
    io.restart();
    io.run();
    EXPECT_EQ(ran.get_future().wait_for(0s), std::future_status::ready);
  }
}

TEST(ClockWait, OnTheSystemClockBothAreSteadyTimers) {
  asio::io_context io;
  auto clock = Clock::system();
  std::promise<void> called;
  call_after(*clock, io.get_executor(), 1ms, [&] { called.set_value(); });
  auto slept = asio::co_spawn(io, sleep_for(*clock, 1ms), asio::use_future);
  std::thread runner([&] { io.run(); });
  EXPECT_EQ(called.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(slept.wait_for(10s), std::future_status::ready);
  runner.join();
}

}  // namespace
}  // namespace vrix::async
