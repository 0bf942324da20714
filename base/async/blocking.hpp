#pragma once
// Work that waits on the system (a keychain read, a screen grab, a file extraction) runs on a
// blocking pool, never on a runtime worker.
//
// Threads: `run_blocking` is awaited from a coroutine on any executor; `f` runs on a thread of
// `pool`; the coroutine resumes on its own executor with f's result or the exception f threw. f and
// its captures are destroyed before the coroutine resumes, so the caller finds what they held let
// go. When the coroutine's context has shut down by then, the result is dropped.
#include <optional>
#include <type_traits>

#include "base/async/asio.hpp"
#include "base/async/outcome.hpp"
#include "base/async/resumer.hpp"

namespace vrix::async {

template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(asio::thread_pool& pool, F f) {
  using R = std::invoke_result_t<F>;
  asio::thread_pool* p = &pool;
  auto initiation = [p, fn = std::move(f)](auto handler) mutable {
    asio::post(*p, [fn = std::optional<F>(std::move(fn)), resume = resumer(std::move(handler))]() mutable {
      detail::run_catching(*fn, [&](std::exception_ptr error, detail::Outcome<R> result) {
        fn.reset();
        resume(error, std::move(result));
      });
    });
  };
  auto operation = detail::await_outcome<R>(std::move(initiation));
  if constexpr (std::is_void_v<R>) {
    co_await std::move(operation);
  } else {
    R value = co_await std::move(operation);
    co_return value;
  }
}

}  // namespace vrix::async
