#pragma once
// Resuming an asynchronous operation from another thread (a transfer thread, the blocking pool, the
// main thread) without outliving the runtime: the work that finishes after its execution context
// has shut down drops the waiting handler instead of posting into a destroyed context.
#include <memory>
#include <mutex>

// Boost 1.74's Asio uses std::exchange without including <utility> under C++23; include it first.
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>

namespace vrix::async {

// Knows whether its execution context is still there.
class ContextLiveness final : public boost::asio::execution_context::service {
 public:
  struct State {
    std::mutex mutex;
    bool alive = true;
  };
  using key_type = ContextLiveness;
  inline static boost::asio::execution_context::id id;

  explicit ContextLiveness(boost::asio::execution_context& ctx)
      : boost::asio::execution_context::service(ctx), state_(std::make_shared<State>()) {}
  std::shared_ptr<State> state() const { return state_; }

 private:
  void shutdown() override {
    std::lock_guard l(state_->mutex);
    state_->alive = false;
  }
  std::shared_ptr<State> state_;
};

// A callable, safe to call once from any thread, that posts `handler` (with the call's arguments)
// to the handler's executor, or drops it when that executor's context has shut down.
template <class Handler>
auto resumer(Handler handler) {
  auto ex = boost::asio::get_associated_executor(handler);
  auto& ctx = boost::asio::query(ex, boost::asio::execution::context);
  auto state = boost::asio::use_service<ContextLiveness>(ctx).state();
  return [h = std::move(handler), ex, state](auto&&... args) mutable {
    std::unique_lock l(state->mutex);
    if (!state->alive) return;
    boost::asio::post(ex, [h = std::move(h), ... a = std::forward<decltype(args)>(args)]() mutable { h(std::move(a)...); });
  };
}

}  // namespace vrix::async
