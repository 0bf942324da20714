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
  core_->work.reset();
  core_->io.stop();
  blocking_->stop();
  bool all_finished;
  {
    std::unique_lock l(core_->mutex);
    // A worker calling shutdown itself cannot finish while it waits here.
    unsigned self = on_worker_thread() ? 1 : 0;
    all_finished = core_->finished_cv.wait_for(l, bound, [&] { return core_->running <= self; }) && self == 0;
  }
  for (auto& t : workers_) {
    if (all_finished) t.join();
    else t.detach();
  }
  if (!all_finished) log::warn("app_lib", "[runtime] a worker did not stop in time");
  // Tasks still running on the blocking pool (a hung keychain read) must not hold up the exit: the
  // pool is joined by a thread that owns a reference to it.
  std::thread([pool = blocking_] { pool->join(); }).detach();
}

}  // namespace vrix::async
