#pragma once
// The thread of the window event loop. Window work happens only there: other threads post a closure,
// or post and wait for its result; a call-and-wait made on the main thread runs inline.
#include <functional>
#include <future>
#include <stdexcept>
#include <type_traits>

namespace vrix::shell {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues `f` for the main thread; false when the event loop has ended and nothing will run it.
  virtual bool post(std::function<void()> f) = 0;
  virtual bool is_current() const = 0;

  // Runs `f` on the main thread and returns its result, waiting for it when called elsewhere.
  template <class F>
  std::invoke_result_t<F> call(F f) {
    using R = std::invoke_result_t<F>;
    if (is_current()) return f();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = task->get_future();
    if (!post([task] { (*task)(); })) throw std::runtime_error("the event loop has ended");
    return fut.get();
  }
};

}  // namespace vrix::shell
