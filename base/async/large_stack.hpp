#pragma once
// Running one function on a thread of its own with a stack of a chosen size, for work that needs
// more stack than the caller has (deeply nested generated code). The thread is owned and joined
// here: the call returns only once it has ended, with the function's value or its exception.
//
// Threads: from any thread but a runtime worker, which it would hold for as long as the function runs.
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vrix::async {

// The thread could not be made: `what()` is the system's reason, `error` its errno value.
class ThreadStartError : public std::runtime_error {
 public:
  ThreadStartError(int e, const std::string& reason) : std::runtime_error(reason), error(e) {}
  int error;
};

namespace detail {
// Runs `body` on a new thread named `name` (cut to the system's 15 characters) with a stack of
// `stack_bytes`, and joins it. Throws ThreadStartError when the thread cannot be made.
void run_joined_thread(std::size_t stack_bytes, std::string_view name, const std::function<void()>& body);
}  // namespace detail

// Calls `f` on a joined thread with a stack of `stack_bytes` and returns its value; an exception of
// `f` is thrown again here. Throws ThreadStartError when no such thread can be made.
template <class F>
std::invoke_result_t<F> run_on_large_stack(std::size_t stack_bytes, std::string_view name, F f) {
  using T = std::invoke_result_t<F>;
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    detail::run_joined_thread(stack_bytes, name, [&] {
      try {
        f();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> value;
    detail::run_joined_thread(stack_bytes, name, [&] {
      try {
        value.emplace(f());
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
    return std::move(*value);
  }
}

}  // namespace vrix::async
