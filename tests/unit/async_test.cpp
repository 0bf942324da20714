// The async toolkit: Event, Channel, with_timeout and MainThread::run, on a real runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/async/channel.hpp"
#include "base/async/event.hpp"
#include "base/async/main_thread.hpp"
#include "base/async/runtime.hpp"
#include "base/async/timeout.hpp"

namespace vrix::async {
namespace {

using namespace std::chrono_literals;

// Long enough that a correct wake always comes first; a wrong one fails instead of hanging.
constexpr auto kSafety = 10s;

// A main thread of our own for tests: one thread running posted closures in order.
class TestMainThread final : public MainThread {
 public:
  TestMainThread() : thread_([this] { loop(); }) {}
  ~TestMainThread() override {
    stop();
    thread_.join();
  }
  bool post(std::function<void()> f) override {
    std::lock_guard l(mutex_);
    if (stopped_) return false;
    queue_.push_back(std::move(f));
    cv_.notify_one();
    return true;
  }
  bool is_current() const override { return std::this_thread::get_id() == thread_.get_id(); }
  // Ends the loop; queued closures are dropped unrun.
  void stop() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard l(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock l(mutex_);
        cv_.wait(l, [&] { return stopped_ || !queue_.empty(); });
        if (queue_.empty()) return;
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      f();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
  std::thread thread_;
};

// ---- Event

TEST(Event, AWaiterWakesWhenAnotherThreadRaisesIt) {
  Runtime rt(1, 1);
  Event ev;
  auto waiting = asio::co_spawn(rt.executor(), ev.wait_for(kSafety), asio::use_future);
  std::thread([&] { ev.raise(); }).join();
  EXPECT_TRUE(waiting.get());
  EXPECT_TRUE(ev.is_raised());
}

TEST(Event, EveryWaiterWakesAndALaterWaitEndsAtOnce) {
  Runtime rt(2, 1);
  Event ev;
  std::vector<std::future<bool>> waiting;
  for (int i = 0; i < 8; ++i) waiting.push_back(asio::co_spawn(rt.executor(), ev.wait_for(kSafety), asio::use_future));
  ev.raise();
  for (auto& w : waiting) EXPECT_TRUE(w.get());
  EXPECT_TRUE(rt.block_on(ev.wait_for(0ms)));  // already raised: no wait at all
}

TEST(Event, AWaitThatRunsOutOfTimeSaysSoAndLeavesNothingParked) {
  Runtime rt(1, 1);
  Event ev;
  EXPECT_FALSE(rt.block_on(ev.wait_for(5ms)));
  ev.raise();  // wakes nobody: the timed-out waiter is gone
  EXPECT_TRUE(rt.block_on(ev.wait_for(kSafety)));
}

asio::awaitable<void> wait_long(const Event& ev) { (void)co_await ev.wait_for(kSafety); }
asio::awaitable<void> wait_without_limit(const Event& ev) { co_await ev.wait(); }

// Waiters still parked when their runtime ends (with a time limit or without) are let go with it: a raise afterwards finds
// nobody to wake and touches nothing of the runtime that is gone (the sanitizer build checks that).
TEST(Event, ARaiseAfterTheRuntimeIsGoneWakesNothingAndTouchesNothingOfIt) {
  Event ev;
  {
    Runtime rt(1, 1);
    rt.spawn(wait_long(ev));
    rt.spawn(wait_without_limit(ev));
    // One worker runs in order: once this has run, the waiters above are parked.
    rt.block_on([]() -> asio::awaitable<void> { co_return; }());
    rt.shutdown(1s);
  }
  ev.raise();
  EXPECT_TRUE(ev.is_raised());
}

TEST(Event, AResettableEventWaitsForTheNextRaise) {
  Runtime rt(1, 1);
  Event ev(Event::Kind::resettable);
  ev.raise();
  ev.reset();
  EXPECT_FALSE(ev.is_raised());
  EXPECT_FALSE(rt.block_on(ev.wait_for(5ms)));
  auto waiting = asio::co_spawn(rt.executor(), ev.wait_for(kSafety), asio::use_future);
  ev.raise();
  EXPECT_TRUE(waiting.get());
  Event once;
  EXPECT_THROW(once.reset(), std::logic_error);
}

// ---- Channel

TEST(Channel, ASenderClosingEndsItAfterWhatWasQueued) {
  Runtime rt(1, 1);
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_EQ(tx.try_send("a"), SendStatus::sent);
  EXPECT_EQ(tx.try_send("b"), SendStatus::sent);
  tx.close();
  EXPECT_EQ(tx.try_send("c"), SendStatus::closed);
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(rt.block_on(rx.recv()), "a");
  EXPECT_EQ(rt.block_on(rx.recv()), "b");
  EXPECT_EQ(rt.block_on(rx.recv()), std::nullopt);
}

TEST(Channel, SendsFailOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(tx.try_send(1), SendStatus::sent);
  {
    auto gone = std::move(rx);
  }
  EXPECT_EQ(tx.try_send(2), SendStatus::closed);
  EXPECT_TRUE(tx.is_closed());

  auto [tx2, rx2] = make_channel<int>();
  rx2.close();
  EXPECT_EQ(tx2.try_send(1), SendStatus::closed);
  EXPECT_EQ(rx2.try_recv(), std::nullopt);
}

TEST(Channel, ABoundedChannelRefusesWhatDoesNotFitWithoutWaiting) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), SendStatus::sent);
  EXPECT_EQ(tx.try_send(2), SendStatus::sent);
  EXPECT_EQ(tx.try_send(3), SendStatus::full);
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(tx.try_send(4), SendStatus::sent);
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), 4);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, AWaitingReceiverWakesForASendFromAnotherThreadAndEndsWhenTheLastSenderGoes) {
  Runtime rt(1, 1);
  auto [tx, rx] = make_channel<int>();
  auto first = asio::co_spawn(rt.executor(), rx.recv(), asio::use_future);
  std::thread([tx = tx] { EXPECT_EQ(tx.try_send(7), SendStatus::sent); }).join();
  EXPECT_EQ(first.get(), 7);
  auto end = asio::co_spawn(rt.executor(), rx.recv(), asio::use_future);
  { auto last = std::move(tx); }
  EXPECT_EQ(end.get(), std::nullopt);
}

TEST(Channel, ManyProducersLoseNothingAndKeepEachOnesOrder) {
  Runtime rt(2, 1);
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  constexpr int kProducers = 4, kEach = 2000;
  auto consumer = [](Receiver<std::pair<int, int>> r) -> asio::awaitable<std::map<int, std::vector<int>>> {
    std::map<int, std::vector<int>> seen;
    while (auto v = co_await r.recv()) seen[v->first].push_back(v->second);
    co_return seen;
  };
  auto received = asio::co_spawn(rt.executor(), consumer(std::move(rx)), asio::use_future);
  {
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([p, s = tx] {
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(s.try_send({p, i}), SendStatus::sent);
      });
    for (auto& t : producers) t.join();
    auto last = std::move(tx);
  }
  auto seen = received.get();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kProducers));
  for (const auto& [p, values] : seen) {
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kEach)) << p;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(values[static_cast<std::size_t>(i)], i) << p;
  }
}

// A receiver on a strand of its own (as the realtime writer is), recording each value with the
// thread that took it.
struct StrandReceiver {
  struct Seen {
    std::mutex mutex;
    std::vector<int> values;
    std::vector<std::thread::id> threads;
    std::condition_variable changed;
    std::atomic<int> count{0};
    std::promise<void> ended;
  };
  StrandReceiver(Runtime& rt, Receiver<int> rx) : strand(asio::make_strand(rt.io())) {
    auto loop = [](Receiver<int> r, std::shared_ptr<Seen> s) -> asio::awaitable<void> {
      while (auto v = co_await r.recv()) {
        {
          std::lock_guard l(s->mutex);
          s->values.push_back(*v);
          s->threads.push_back(std::this_thread::get_id());
          ++s->count;
        }
        s->changed.notify_all();
      }
      s->ended.set_value();
    };
    asio::co_spawn(strand, loop(std::move(rx), seen), asio::detached);
    // Handlers on the strand run in order: once this one has run, the loop has parked in its receive.
    on_strand([] {});
  }
  // Runs `f` on the strand and waits for it.
  template <class F>
  void on_strand(F f) {
    std::promise<void> done;
    asio::post(strand, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }
  // True once `n` values have been taken.
  bool wait_count(int n) {
    std::unique_lock l(seen->mutex);
    return seen->changed.wait_for(l, kSafety, [&] { return seen->count.load() >= n; });
  }
  std::vector<int> values() {
    std::lock_guard l(seen->mutex);
    return seen->values;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard l(seen->mutex);
    return seen->threads;
  }
  asio::strand<asio::io_context::executor_type> strand;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

TEST(Channel, AHandOverFromATaskOfTheRuntimeIsTakenWithinTheCallOnThatThread) {
  Runtime rt(2, 1);
  auto [tx, rx] = make_channel<int>();
  StrandReceiver receiver(rt, std::move(rx));
  struct Step {
    int value;
    int count_after;
    std::thread::id thread;
  };
  auto task = [](Sender<int> s, std::shared_ptr<StrandReceiver::Seen> seen) -> asio::awaitable<std::vector<Step>> {
    std::vector<Step> steps;
    for (int v : {1, 2, 3}) {
      EXPECT_EQ(s.try_send_here(v), SendStatus::sent);
      steps.push_back({v, seen->count.load(), std::this_thread::get_id()});
    }
    co_return steps;
  };
  auto steps = asio::co_spawn(rt.executor(), task(tx, receiver.seen), asio::use_future).get();
  for (const auto& step : steps) EXPECT_EQ(step.count_after, step.value) << "value " << step.value << " was left for another thread";
  EXPECT_EQ(receiver.values(), (std::vector<int>{1, 2, 3}));
  for (auto id : receiver.threads()) EXPECT_EQ(id, steps.front().thread) << "the receiver ran on another thread";

  // From a thread outside the runtime the value still goes to the receiver on the runtime.
  std::thread::id outside;
  std::thread([&, s = tx] {
    outside = std::this_thread::get_id();
    EXPECT_EQ(s.try_send_here(4), SendStatus::sent);
  }).join();
  ASSERT_TRUE(receiver.wait_count(4));
  EXPECT_NE(receiver.threads().back(), outside);
  { auto last = std::move(tx); }
  EXPECT_EQ(receiver.seen->ended.get_future().wait_for(kSafety), std::future_status::ready);
}

TEST(Channel, AHandOverWhileTheReceiversStrandIsBusyElsewhereWaitsBehindThatWorkInOrder) {
  Runtime rt(2, 1);
  auto [tx, rx] = make_channel<int>();
  StrandReceiver receiver(rt, std::move(rx));
  // The strand held by a handler on one worker until the test lets it go.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  asio::post(receiver.strand, [&entered, released] {
    entered.set_value();
    released.wait();
  });
  entered.get_future().wait();
  auto task = [](Sender<int> s, std::shared_ptr<StrandReceiver::Seen> seen) -> asio::awaitable<int> {
    EXPECT_EQ(s.try_send_here(1), SendStatus::sent);
    EXPECT_EQ(s.try_send(2), SendStatus::sent);
    EXPECT_EQ(s.try_send_here(3), SendStatus::sent);
    co_return seen->count.load();
  };
  EXPECT_EQ(asio::co_spawn(rt.executor(), task(tx, receiver.seen), asio::use_future).get(), 0)
      << "the receiver ran while its strand was held on another thread";
  release.set_value();
  ASSERT_TRUE(receiver.wait_count(3));
  EXPECT_EQ(receiver.values(), (std::vector<int>{1, 2, 3}));
}

TEST(Channel, ATimedReceiveTellsAQuietChannelFromAnEndedOneAndTakesNothingLate) {
  Runtime rt(1, 1);
  auto [tx, rx] = make_channel<int>();
  auto quiet = rt.block_on(rx.recv_for(5ms));
  EXPECT_FALSE(quiet.value);
  EXPECT_TRUE(quiet.timed_out);
  EXPECT_EQ(tx.try_send(3), SendStatus::sent);  // after the wait ran out: kept for the next receive
  EXPECT_EQ(rt.block_on(rx.recv_for(kSafety)).value, 3);
  auto woken = asio::co_spawn(rt.executor(), rx.recv_for(kSafety), asio::use_future);
  std::thread([&] { EXPECT_EQ(tx.try_send(4), SendStatus::sent); }).join();
  EXPECT_EQ(woken.get().value, 4);
  tx.close();
  auto ended = rt.block_on(rx.recv_for(kSafety));
  EXPECT_FALSE(ended.value);
  EXPECT_FALSE(ended.timed_out);
}

TEST(Channel, BothEndsShareAnIdentityNoOtherChannelHas) {
  auto [tx, rx] = make_channel<int>();
  auto [tx2, rx2] = make_channel<int>();
  EXPECT_EQ(tx.id(), rx.id());
  EXPECT_NE(tx.id(), tx2.id());
  auto copy = tx;
  EXPECT_EQ(copy.id(), tx.id());
}

// ---- with_timeout

asio::awaitable<int> answer_now() { co_return 42; }
asio::awaitable<int> throw_now() {
  throw std::runtime_error("broken");
  co_return 0;
}
asio::awaitable<int> answer_after(std::shared_ptr<Event> ev) {
  co_await ev->wait();
  co_return 7;
}

TEST(WithTimeout, GivesTheValueOfAnOperationThatEndsInTime) {
  Runtime rt(1, 1);
  EXPECT_EQ(rt.block_on(with_timeout(answer_now(), kSafety)), 42);
  EXPECT_THROW(rt.block_on(with_timeout(throw_now(), kSafety)), std::runtime_error);
}

TEST(WithTimeout, GivesNothingWhenTheLimitPassesFirstAndDropsTheLateResult) {
  Runtime rt(1, 1);
  auto ev = std::make_shared<Event>();
  EXPECT_EQ(rt.block_on(with_timeout(answer_after(ev), 5ms)), std::nullopt);
  ev->raise();  // the operation ends now, its value is no longer wanted
  auto ev2 = std::make_shared<Event>();
  ev2->raise();
  EXPECT_EQ(rt.block_on(with_timeout(answer_after(ev2), kSafety)), 7);
}

// ---- MainThread::run

// With one runtime worker: the main-thread closure can only end once another task of the same
// worker has run. A `run` that held the worker while waiting would let the closure time out.
TEST(MainThreadRun, NeverBlocksTheRuntimeWorker) {
  Runtime rt(1, 1);
  TestMainThread main;
  auto other_task_ran = std::make_shared<std::promise<void>>();
  auto hop = [&main, other_task_ran]() -> asio::awaitable<bool> {
    auto ran = other_task_ran->get_future().share();
    auto on_main = [ran, &main] { return main.is_current() && ran.wait_for(kSafety) == std::future_status::ready; };
    co_return co_await main.run(std::move(on_main));
  };
  auto result = asio::co_spawn(rt.executor(), hop(), asio::use_future);
  rt.spawn([](std::shared_ptr<std::promise<void>> p) -> asio::awaitable<void> {
    p->set_value();
    co_return;
  }(other_task_ran));
  EXPECT_TRUE(result.get());
}

TEST(MainThreadRun, CarriesResultsAndExceptionsBackAndFailsOnceTheLoopHasEnded) {
  Runtime rt(1, 1);
  TestMainThread main;
  auto value = [&main]() -> asio::awaitable<std::string> {
    auto f = [&main] { return std::string(main.is_current() ? "on main" : "elsewhere"); };
    co_return co_await main.run(std::move(f));
  };
  EXPECT_EQ(rt.block_on(value()), "on main");
  auto thrower = [&main]() -> asio::awaitable<void> {
    auto f = [] { throw std::runtime_error("window gone"); };
    co_await main.run(std::move(f));
  };
  EXPECT_THROW(rt.block_on(thrower()), std::runtime_error);
  main.stop();
  auto after = [&main]() -> asio::awaitable<int> {
    auto f = [] { return 1; };
    co_return co_await main.run(std::move(f));
  };
  EXPECT_THROW(rt.block_on(after()), std::runtime_error);
}

}  // namespace
}  // namespace vrix::async
