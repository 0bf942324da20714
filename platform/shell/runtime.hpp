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

  // Runs `f` on the blocking pool and resumes the awaiting coroutine on the runtime with its result.
  // Pass a named function object (std::move(work)): g++ 12 destroys a temporary argument of a
  // coroutine call inside a co_await expression twice.
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> run_blocking(F f) {
    // An awaitable, not a coroutine lambda: g++ 12 destroys the captures of a lambda handed to
    // co_spawn twice (a shared_ptr captured there is released one time too many).
    co_return co_await asio::co_spawn(blocking_->get_executor(), call(std::move(f)), asio::use_awaitable);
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
  template <class F>
  static asio::awaitable<std::invoke_result_t<F>> call(F f) {
    co_return f();
  }

  std::shared_ptr<Core> core_;
  std::shared_ptr<asio::thread_pool> blocking_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> worker_ids_;
  bool stopped_ = false;
};

}  // namespace vrix::shell
