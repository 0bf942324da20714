#pragma once
// The one body behind every "run it elsewhere, resume the coroutine with its result": run the
// function, catch what it throws, fill the slot, hand both to the resume; and, on the awaiting side,
// take the value back out of the slot (an exception reaches the coroutine from the completion).
//
// Threads: `run_catching` on the thread that runs the function; `await_outcome` from the awaiting
// coroutine, which resumes on its own executor.
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/async/asio.hpp"

namespace vrix::async::detail {

// Where the result of a function returning `R` travels: a flag for void, the value otherwise.
template <class R>
using Outcome = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;

// Runs `f` and calls `finish(error, outcome)` with its result or the exception it threw.
template <class F, class Finish>
void run_catching(F& f, Finish&& finish) {
  using R = std::invoke_result_t<F&>;
  std::exception_ptr error;
  Outcome<R> result{};
  try {
    if constexpr (std::is_void_v<R>) {
      f();
      result = true;
    } else {
      result.emplace(f());
    }
  } catch (...) {
    error = std::current_exception();
  }
  std::forward<Finish>(finish)(error, std::move(result));
}

// Starts `initiation` (which receives the completion handler of signature
// void(std::exception_ptr, Outcome<R>)) and returns the value it completes with.
template <class R, class Initiation>
asio::awaitable<R> await_outcome(Initiation initiation) {
  auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Outcome<R>)>(
      std::move(initiation), asio::use_awaitable);
  Outcome<R> outcome = co_await std::move(operation);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome);
}

}  // namespace vrix::async::detail
