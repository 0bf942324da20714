#pragma once
// The thread of the window event loop. Window work happens only there: other threads post a
// closure; a coroutine awaits `run`, which resumes it with the result once the main thread has run
// the closure, without blocking the runtime worker in between.
//
// Threads: `post` and `is_current` from any thread; `run` from a coroutine on any executor (inline
// when that coroutine is on the main thread); `call` blocks and is for threads that are neither the
// main thread's nor the runtime's (a capture callback thread, a test), inline on the main thread.
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "base/async/asio.hpp"
#include "base/async/outcome.hpp"
#include "base/async/resumer.hpp"

namespace vrix::async {

namespace detail {

// The one-shot resume of `MainThread::run`, shared by the copies std::function makes; a closure the
// event loop drops without running it still resumes the coroutine, with an error. (A class at
// namespace scope: clang does not emit the destructor of one local to the generic lambda.)
template <class Resume, class Slot>
struct ResumeOnce {
  explicit ResumeOnce(Resume r) : resume(std::move(r)) {}
  ResumeOnce(const ResumeOnce&) = delete;
  ResumeOnce& operator=(const ResumeOnce&) = delete;
  ~ResumeOnce() { finish(std::make_exception_ptr(std::runtime_error("the event loop has ended")), Slot{}); }
  void finish(std::exception_ptr e, Slot v) {
    if (!resume) return;
    auto r = std::move(*resume);
    resume.reset();
    r(e, std::move(v));
  }
  std::optional<Resume> resume;
};

}  // namespace detail

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues `f` for the main thread; false when the event loop has ended and nothing will run it.
  virtual bool post(std::function<void()> f) = 0;
  virtual bool is_current() const = 0;

  // Runs `f` on the main thread and resumes the awaiting coroutine on its own executor with f's
  // result (or the exception f threw, or "the event loop has ended").
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> run(F f) {
    using R = std::invoke_result_t<F>;
    if (is_current()) co_return f();
    auto initiation = [this, fn = std::move(f)](auto handler) mutable {
      using Resume = decltype(resumer(std::move(handler)));
      using Once = detail::ResumeOnce<Resume, detail::Outcome<R>>;
      auto once = std::make_shared<Once>(resumer(std::move(handler)));
      auto job = [fn = std::make_shared<F>(std::move(fn)), once]() {
        detail::run_catching(*fn, [&](std::exception_ptr error, detail::Outcome<R> result) {
          once->finish(error, std::move(result));
        });
      };
      (void)post(std::move(job));
    };
    auto operation = detail::await_outcome<R>(std::move(initiation));
    if constexpr (std::is_void_v<R>) {
      co_await std::move(operation);
    } else {
      R value = co_await std::move(operation);
      co_return value;
    }
  }

  // Runs `f` on the main thread and waits for its result (inline on the main thread). Never from a
  // runtime worker: a coroutine awaits `run` instead.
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

}  // namespace vrix::async
