#pragma once
// A time limit on an awaitable operation.
//
// `with_timeout(op, limit)` completes with op's value, or with nothing once `limit` has passed
// first; an exception of op reaches the awaiting coroutine when op ends in time. This Asio has no
// per-operation cancellation, so an operation that runs out of time goes on to its own end in the
// background and its result is dropped: it must own what it uses (values and shared pointers, not
// references into the awaiting frame). Event and Channel waits have their own limits (`wait_for`)
// that leave nothing behind.
//
// Threads: awaited from a coroutine on any executor; op runs on that executor, and the coroutine
// resumes there.
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "base/async/asio.hpp"
#include "base/async/resumer.hpp"

namespace vrix::async {

namespace detail {

template <class T>
using TimedValue = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

// Whoever finishes first (the operation or the timer) resumes the awaiting coroutine.
template <class Resume, class Value>
struct Race {
  explicit Race(Resume r) : resume(std::move(r)) {}
  std::mutex mutex;
  std::optional<Resume> resume;
  void finish(std::exception_ptr e, Value v) {
    std::optional<Resume> r;
    {
      std::lock_guard l(mutex);
      if (!resume) return;
      r.emplace(std::move(*resume));
      resume.reset();
    }
    (*r)(e, std::move(v));
  }
};

}  // namespace detail

// The value of `op` (for a void op: true), or nothing (false) when `limit` passed first.
template <class T>
asio::awaitable<detail::TimedValue<T>> with_timeout(asio::awaitable<T> op, std::chrono::steady_clock::duration limit) {
  using Value = detail::TimedValue<T>;
  auto executor = co_await asio::this_coro::executor;
  auto initiation = [executor, limit, op = std::move(op)](auto handler) mutable {
    auto resume = resumer(std::move(handler));
    using R = detail::Race<decltype(resume), Value>;
    auto race = std::make_shared<R>(std::move(resume));
    auto strand = asio::make_strand(executor);
    auto timer = std::make_shared<asio::basic_waitable_timer<std::chrono::steady_clock,
                                                             asio::wait_traits<std::chrono::steady_clock>,
                                                             decltype(strand)>>(strand, limit);
    timer->async_wait([race](const boost::system::error_code& ec) {
      if (!ec) race->finish(nullptr, Value{});
    });
    if constexpr (std::is_void_v<T>) {
      asio::co_spawn(executor, std::move(op), [race, timer](std::exception_ptr e) {
        asio::post(timer->get_executor(), [timer] { timer->cancel(); });
        race->finish(e, true);
      });
    } else {
      asio::co_spawn(executor, std::move(op), [race, timer](std::exception_ptr e, T v) {
        asio::post(timer->get_executor(), [timer] { timer->cancel(); });
        race->finish(e, e ? Value{} : Value(std::move(v)));
      });
    }
  };
  auto operation =
      asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Value)>(std::move(initiation), asio::use_awaitable);
  co_return co_await std::move(operation);
}

}  // namespace vrix::async
