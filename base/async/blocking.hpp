#pragma once
// Work that waits on the system (a keychain read, a screen grab, a file extraction) runs on a
// blocking pool, never on a runtime worker.
//
// Threads: `run_blocking` is awaited from a coroutine on any executor; `f` runs on a thread of
// `pool`; the coroutine resumes on its own executor with f's result or the exception f threw. f and
// its captures are destroyed before the coroutine resumes, so the caller finds what they held let
// go. When the coroutine's context has shut down by then, the result is dropped.
#include <exception>
#include <optional>
#include <type_traits>

#include "base/async/asio.hpp"
#include "base/async/resumer.hpp"

namespace vrix::async {

template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(asio::thread_pool& pool, F f) {
  using R = std::invoke_result_t<F>;
  using Slot = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  asio::thread_pool* p = &pool;
  auto initiation = [p, fn = std::move(f)](auto handler) mutable {
    asio::post(*p, [fn = std::optional<F>(std::move(fn)), resume = resumer(std::move(handler))]() mutable {
      std::exception_ptr error;
      Slot result{};
      try {
        if constexpr (std::is_void_v<R>) {
          (*fn)();
          result = true;
        } else {
          result.emplace((*fn)());
        }
      } catch (...) {
        error = std::current_exception();
      }
      fn.reset();
      resume(error, std::move(result));
    });
  };
  auto operation =
      asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Slot)>(std::move(initiation), asio::use_awaitable);
  Slot slot = co_await std::move(operation);
  if constexpr (!std::is_void_v<R>) co_return std::move(*slot);
}

}  // namespace vrix::async
