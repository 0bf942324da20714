#pragma once
// The asynchronous runtime: an io_context served by a pool of worker threads (commands, timers and
// background loops) and a separate blocking pool for work that waits on the system (keychain,
// screen grabbing, file extraction).
//
// Threads: the runtime is made and shut down by its owner (the application, on the main thread);
// `spawn`, `executor` and `run_blocking` may be used from any thread. A worker never blocks on
// another thread: `block_on` is for threads outside the runtime only. The worker and blocking
// threads are owned here and joined at shutdown.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <future>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/async/blocking.hpp"

namespace vrix::async {

class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return core_->io; }
  asio::any_io_executor executor() { return core_->io.get_executor(); }
  asio::thread_pool& blocking_pool() { return *blocking_; }

  // Runs `f` on the blocking pool; see `async::run_blocking`.
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> run_blocking(F f) {
    return async::run_blocking(*blocking_, std::move(f));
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

}  // namespace vrix::async
