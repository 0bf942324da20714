#include "base/async/runtime.hpp"

#include <pthread.h>

#include <algorithm>

#include "base/log.hpp"

namespace vrix::async {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : core_(std::make_shared<Core>()), blocking_(std::make_shared<asio::thread_pool>(std::max(1u, blocking_threads))) {
  workers = std::max(1u, workers);
  core_->running = workers;
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([core = core_] {
      pthread_setname_np(pthread_self(), "vrix-worker");
      for (;;) {
        try {
          core->io.run();
          break;
        } catch (const std::exception& e) {
          // A task that lets an exception escape is a bug; keep the worker serving the others.
          log::error("app_lib", "[runtime] task failed: {}", e.what());
        }
      }
      std::lock_guard l(core->mutex);
      --core->running;
      core->finished_cv.notify_all();
    });
  }
  for (auto& t : workers_) worker_ids_.push_back(t.get_id());
}

Runtime::~Runtime() { shutdown(std::chrono::milliseconds(2000)); }

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(core_->io, std::move(task), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      log::error("app_lib", "[runtime] background task failed: {}", ex.what());
    } catch (...) {
      log::error("app_lib", "[runtime] background task failed");
    }
  });
}

bool Runtime::on_worker_thread() const {
  return std::find(worker_ids_.begin(), worker_ids_.end(), std::this_thread::get_id()) != worker_ids_.end();
}

void Runtime::shutdown(std::chrono::milliseconds bound) {
  if (stopped_) return;
  stopped_ = true;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  core_->work.reset();
  core_->io.stop();
  blocking_->stop();
  bool workers_finished;
  {
    std::unique_lock l(core_->mutex);
    // A worker calling shutdown itself cannot finish while it waits here.
    unsigned self = on_worker_thread() ? 1 : 0;
    workers_finished = core_->finished_cv.wait_until(l, deadline, [&] { return core_->running <= self; }) && self == 0;
  }
  // The blocking pool is joined by a thread of its own, so that the wait for it keeps to the bound.
  struct Joined {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto joined = std::make_shared<Joined>();
  std::thread pool_joiner([pool = blocking_, joined] {
    pool->join();
    std::lock_guard l(joined->mutex);
    joined->done = true;
    joined->cv.notify_all();
  });
  bool pool_finished;
  {
    std::unique_lock l(joined->mutex);
    pool_finished = joined->cv.wait_until(l, deadline, [&] { return joined->done; });
  }
  std::vector<std::thread> late;
  for (auto& t : workers_) {
    if (workers_finished) t.join();
    else late.push_back(std::move(t));
  }
  if (pool_finished) pool_joiner.join();
  else late.push_back(std::move(pool_joiner));
  if (!workers_finished) log::warn("app_lib", "[runtime] a worker did not stop in time");
  if (!pool_finished) log::warn("app_lib", "[runtime] a blocking task did not end in time");
  // Threads still busy past the bound (a handler or a keychain read that hangs) are the one case
  // let go unjoined: exit must not wait on them, and they share ownership of what they use (the
  // core, the pool), so nothing is freed under them before the process ends.
  for (auto& t : late) t.detach();
}

}  // namespace vrix::async
