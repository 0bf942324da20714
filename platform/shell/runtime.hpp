#pragma once
// The asynchronous runtime: an io_context served by a pool of worker threads (commands, timers and
// background loops) and a separate blocking pool for work that waits on the system (keychain,
// screen grabbing, file extraction).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <future>
#include <thread>
#include <type_traits>
#include <vector>

#include "shell/asio.hpp"

namespace vrix::shell {

class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return core_->io; }
  asio::any_io_executor executor() { return core_->io.get_executor(); }
  asio::thread_pool& blocking_pool() { return *blocking_; }

  // Runs `f` on the blocking pool and resumes the awaiting coroutine on its own executor with the
  // result (or the exception `f` threw). Built on a plain completion handler rather than a coroutine
  // lambda. Callers: name a callable that has captures before the co_await
  //   auto job = [token] { ... };  auto r = co_await rt.run_blocking(std::move(job));
  // because GCC 12 destroys temporaries of a co_await operand twice.
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> run_blocking(F f) {
    using R = std::invoke_result_t<F>;
    using Slot = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
    // Everything with a destructor is a named local: GCC 12 mishandles temporaries inside co_await.
    asio::thread_pool* pool = blocking_.get();
    auto initiation = [pool, fn = std::move(f)](auto handler) mutable {
      auto ex = asio::get_associated_executor(handler);
      asio::post(*pool, [fn = std::move(fn), handler = std::move(handler), ex]() mutable {
        std::exception_ptr error;
        Slot result{};
        try {
          if constexpr (std::is_void_v<R>) {
            fn();
            result = true;
          } else {
            result.emplace(fn());
          }
        } catch (...) {
          error = std::current_exception();
        }
        asio::post(ex, [handler = std::move(handler), error, result = std::move(result)]() mutable {
          std::move(handler)(error, std::move(result));
        });
      });
    };
    auto operation =
        asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Slot)>(std::move(initiation), asio::use_awaitable);
    Slot slot = co_await std::move(operation);
    if constexpr (!std::is_void_v<R>) co_return std::move(*slot);
  }

  // Starts a detached task on the runtime.
  void spawn(asio::awaitable<void> task);

  // Blocks the calling thread (never a runtime worker) until `task` has finished.
  template <class T>
  T block_on(asio::awaitable<T> task) {
    return asio::co_spawn(core_->io, std::move(task), asio::use_future).get();
  }

  // Stops the workers, waiting at most `bound` for running handlers; threads still busy then are left.
  void shutdown(std::chrono::milliseconds bound);

  // True on one of this runtime's worker threads.
  bool on_worker_thread() const;

 private:
  // Owned jointly by the runtime and its worker threads, so that a worker left running past the
  // shutdown bound never touches a destroyed io_context.
  struct Core {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(io)};
    std::mutex mutex;
    std::condition_variable finished_cv;
    unsigned running = 0;
  };
  std::shared_ptr<Core> core_;
  std::shared_ptr<asio::thread_pool> blocking_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> worker_ids_;
  bool stopped_ = false;
};

}  // namespace vrix::shell
