#pragma once
// Resuming a suspended coroutine (or any Asio completion handler) from another thread (a transfer
// thread, the blocking pool, the main thread) without outliving the runtime: a completion that
// comes after the handler's execution context has shut down is dropped instead of being posted
// into a destroyed context.
//
// Threads: `resumer(h)` is made on the thread that initiates the operation; the callable it returns
// may be called once from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "base/async/asio.hpp"

namespace vrix::async {

// Knows whether its execution context is still there.
class ContextLiveness final : public asio::execution_context::service {
 public:
  struct State {
    std::mutex mutex;
    bool alive = true;
    // Run once when the context shuts down, while its services still exist: what holds handlers or
    // I/O objects of the context outside its queues (a parked waiter) lets them go then, as
    // destroying them after the context is gone would touch freed memory. Taken under `mutex`.
    std::map<std::uint64_t, std::function<void()>> at_shutdown;
    std::uint64_t next_hook = 0;

    // Registers `f`; nothing, and nothing registered, once the context has shut down.
    std::optional<std::uint64_t> on_shutdown(std::function<void()> f) {
      std::lock_guard l(mutex);
      if (!alive) return std::nullopt;
      at_shutdown.emplace(++next_hook, std::move(f));
      return next_hook;
    }
  };
  using key_type = ContextLiveness;
  inline static asio::execution_context::id id;

  explicit ContextLiveness(asio::execution_context& ctx)
      : asio::execution_context::service(ctx), state_(std::make_shared<State>()) {}
  std::shared_ptr<State> state() const { return state_; }

 private:
  void shutdown() override {
    std::map<std::uint64_t, std::function<void()>> hooks;
    {
      std::lock_guard l(state_->mutex);
      state_->alive = false;
      hooks.swap(state_->at_shutdown);
    }
    for (auto& hook : hooks) hook.second();
  }
  std::shared_ptr<State> state_;
};

// The liveness of the context behind `ex`.
template <class Executor>
std::shared_ptr<ContextLiveness::State> liveness_of(const Executor& ex) {
  auto& ctx = asio::query(ex, asio::execution::context);
  return asio::use_service<ContextLiveness>(ctx).state();
}

// True on a thread that is running the context behind `ex` (an io_context or a thread pool: both
// queue their work in Asio's scheduler, which knows the threads inside it).
template <class Executor>
bool runs_context_of(const Executor& ex) {
  auto& ctx = asio::query(ex, asio::execution::context);
  return asio::has_service<asio::detail::scheduler>(ctx) && asio::use_service<asio::detail::scheduler>(ctx).can_dispatch();
}

// A callable, safe to call once from any thread, that posts `handler` (with the call's arguments)
// to the handler's executor, or drops it when that executor's context has shut down.
template <class Handler>
class Resumer {
 public:
  explicit Resumer(Handler handler)
      : handler_(std::move(handler)), ex_(asio::get_associated_executor(handler_)), state_(liveness_of(ex_)) {}

  template <class... A>
  void operator()(A&&... args) {
    std::unique_lock l(state_->mutex);
    if (!state_->alive) return;
    asio::post(ex_, bound(std::forward<A>(args)...));
  }

  // The same, except on a thread that runs the handler's own io_context: there the handler runs at
  // once on this thread when its executor is free (a strand that nothing else holds), and is queued
  // behind the strand's current work otherwise, so no other thread is woken for it. The caller
  // must hold no lock that the resumed work may take, since that work runs inside this call.
  template <class... A>
  void here(A&&... args) {
    // A context this thread is running has not shut down: no liveness check is needed.
    if (!runs_context_of(ex_)) return (*this)(std::forward<A>(args)...);
    asio::dispatch(ex_, bound(std::forward<A>(args)...));
  }

 private:
  template <class... A>
  auto bound(A&&... args) {
    return [h = std::move(handler_), ... a = std::forward<A>(args)]() mutable { h(std::move(a)...); };
  }

  Handler handler_;
  asio::associated_executor_t<Handler> ex_;
  std::shared_ptr<ContextLiveness::State> state_;
};

template <class Handler>
Resumer<Handler> resumer(Handler handler) {
  return Resumer<Handler>(std::move(handler));
}

}  // namespace vrix::async
