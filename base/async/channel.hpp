#pragma once
// A channel of values from any number of senders to one receiver, unbounded or bounded.
//
//   auto [tx, rx] = make_channel<Frame>();          // or make_channel<Frame>(64) for a bound
//   tx.try_send(frame);                              // any thread, never blocks
//   tx.try_send_here(frame);                         // a runtime task without locks: no other thread woken
//   while (auto f = co_await rx.recv()) { ... }      // ends once the channel is closed and drained
//   auto got = co_await rx.recv_for(500ms);          // or gives up after a limit
//   auto got = co_await rx.recv_for(500ms, clock);   // measured on a Clock (a ManualClock in tests)
//
// Either end may close it. Closed by a sender (or when the last sender goes), sends fail and the
// receiver still gets what was queued, then the end. Closed by the receiver (or when it goes),
// sends fail at once and what was queued is dropped. Every channel has an identity, shared by its
// two ends, so an owner can ask whether a task's channel is still the current one.
//
// Threads: every member of both ends may be called from any thread and never blocks on the other
// end; `recv` is awaited by one coroutine at a time and resumes on that coroutine's executor.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/async/asio.hpp"
#include "base/async/wait_set.hpp"
#include "base/clock.hpp"

namespace vrix::async {

using ChannelId = std::uint64_t;

enum class SendStatus {
  sent,
  full,    // a bounded channel holds its bound; the value was not queued
  closed,  // closed by either end, or the receiver is gone
};

namespace detail {

inline ChannelId next_channel_id() {
  static std::atomic<ChannelId> next{0};
  return ++next;
}

template <class T>
struct ChannelState {
  explicit ChannelState(std::optional<std::size_t> cap) : capacity(cap) {}
  const ChannelId id = next_channel_id();
  const std::optional<std::size_t> capacity;
  std::mutex mutex;
  std::deque<T> items;
  bool closed = false;         // no more sends; the receiver drains what is queued
  bool receiver_gone = false;  // no more sends and nothing left to receive
  std::size_t senders = 0;
  std::shared_ptr<WaitSet> waiters = std::make_shared<WaitSet>();

  void close() {
    {
      std::lock_guard l(mutex);
      closed = true;
    }
    waiters->wake_all();
  }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(const Sender& o) : state_(o.state_) { attach(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues `value` unless the channel is closed, its receiver gone or its bound reached.
  SendStatus try_send(T value) const { return put(std::move(value), detail::WaitSet::Wake::post); }

  // The same for a sender on a thread of the receiver's own runtime that holds no lock: a receiver
  // waiting on that runtime takes the value on this thread, inside this call, when its executor is
  // free, instead of a wake-up of another thread. From any other thread it is `try_send`.
  SendStatus try_send_here(T value) const { return put(std::move(value), detail::WaitSet::Wake::here); }

  // Ends the channel for every sender; the receiver still gets what is queued.
  void close() const { state_->close(); }

  // True once either end closed it (or the receiver went): sends would fail.
  bool is_closed() const {
    std::lock_guard l(state_->mutex);
    return state_->closed || state_->receiver_gone;
  }

  ChannelId id() const { return state_->id; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
  SendStatus put(T value, detail::WaitSet::Wake how) const {
    {
      std::lock_guard l(state_->mutex);
      if (state_->closed || state_->receiver_gone) return SendStatus::closed;
      if (state_->capacity && state_->items.size() >= *state_->capacity) return SendStatus::full;
      state_->items.push_back(std::move(value));
    }
    state_->waiters->wake_all(how);
    return SendStatus::sent;
  }
  void attach() {
    std::lock_guard l(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard l(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->close();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next value; nothing once the channel is closed and drained (or closed by this end).
  asio::awaitable<std::optional<T>> recv() {
    auto s = state_;
    for (;;) {
      if (auto v = try_recv()) co_return v;
      {
        std::lock_guard l(s->mutex);
        if (s->closed || s->receiver_gone) co_return std::nullopt;
      }
      (void)co_await s->waiters->wait(s->mutex, [&s] { return !s->items.empty() || s->closed || s->receiver_gone; });
    }
  }

  // What `recv_for` got: a value, or none, either because the limit passed (`timed_out`) or
  // because the channel ended.
  struct Timed {
    std::optional<T> value;
    bool timed_out = false;
  };

  // The next value, waiting at most `limit`. A wait that runs out leaves nothing behind: a value
  // sent after it stays queued for the next receive.
  asio::awaitable<Timed> recv_for(std::chrono::steady_clock::duration limit) {
    return recv_for(limit, Clock::system());
  }

  // The same with the limit measured on `clock`: on a ManualClock it runs out only once the clock
  // has been advanced that far, and a value received first takes the wait off the clock.
  asio::awaitable<Timed> recv_for(std::chrono::steady_clock::duration limit, std::shared_ptr<const Clock> clock) {
    auto s = state_;
    auto manual = std::dynamic_pointer_cast<const ManualClock>(clock);
    const auto deadline = clock->steady_now() + limit;
    for (;;) {
      if (auto v = try_recv()) co_return Timed{std::move(v), false};
      {
        std::lock_guard l(s->mutex);
        if (s->closed || s->receiver_gone) co_return Timed{};
      }
      const auto now = clock->steady_now();
      if (now >= deadline) co_return Timed{std::nullopt, true};
      auto ready = [&s] { return !s->items.empty() || s->closed || s->receiver_gone; };
      auto wait_limit = manual ? detail::WaitSet::Limit::until(manual, deadline) : detail::WaitSet::Limit::duration(deadline - now);
      (void)co_await s->waiters->wait(s->mutex, ready, std::move(wait_limit));
    }
  }

  // The next value when one is queued; never waits.
  std::optional<T> try_recv() {
    std::lock_guard l(state_->mutex);
    if (state_->receiver_gone || state_->items.empty()) return std::nullopt;
    T v = std::move(state_->items.front());
    state_->items.pop_front();
    return v;
  }

  // Ends the channel from this side: sends fail from now on and what was queued is dropped.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard l(state_->mutex);
      state_->receiver_gone = true;
      dropped.swap(state_->items);
    }
    state_->waiters->wake_all();
  }

  // True once either end closed it (or every sender went): no more values will be queued.
  bool is_closed() const {
    std::lock_guard l(state_->mutex);
    return state_->closed || state_->receiver_gone;
  }

  ChannelId id() const { return state_->id; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel; `capacity` bounds what it queues (none: unbounded).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<std::size_t> capacity = std::nullopt) {
  auto s = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace vrix::async
