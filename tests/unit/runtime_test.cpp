#include "base/async/runtime.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/result.hpp"

namespace vrix {
namespace {

// Work with non-trivial captures and results, as the keychain and file work hand to the blocking pool.
asio::awaitable<std::string> blocking_round_trip(async::Runtime& rt, std::shared_ptr<std::string> owned) {
  auto caller = std::this_thread::get_id();
  std::thread::id worker;
  auto read = [owned, &worker]() -> Result<std::string> {
    worker = std::this_thread::get_id();
    return *owned + " done";
  };
  Result<std::string> r = co_await rt.run_blocking(std::move(read));
  EXPECT_NE(worker, caller);
  auto check = [owned]() -> Result<void> { return {}; };
  Result<void> v = co_await rt.run_blocking(std::move(check));
  EXPECT_TRUE(v);
  co_await rt.run_blocking([] {});
  co_return *r;
}

TEST(Runtime, RunBlockingCarriesResultsAndCapturesBack) {
  async::Runtime rt(2, 2);
  auto owned = std::make_shared<std::string>("keychain read");
  EXPECT_EQ(rt.block_on(blocking_round_trip(rt, owned)), "keychain read done");
  EXPECT_EQ(owned.use_count(), 1);  // every copy of the capture was released once
}

asio::awaitable<int> blocking_throws(async::Runtime& rt) {
  co_return co_await rt.run_blocking([]() -> int { throw std::runtime_error("device gone"); });
}

TEST(Runtime, RunBlockingRethrowsInTheAwaitingCoroutine) {
  async::Runtime rt(1, 1);
  EXPECT_THROW(rt.block_on(blocking_throws(rt)), std::runtime_error);
}

}  // namespace
}  // namespace vrix
