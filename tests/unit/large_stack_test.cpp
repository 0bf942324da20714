/*
 * Checks run_on_large_stack from the caller's side: the function runs on another thread with the
 * asked stack size and name, and its result or exception comes back to the calling thread.
 * look_around gathers the facts on that thread and hands them over in a Seen, which the test then
 * compares with its own thread. A stack size that cannot be used must end in ThreadStartError
 * before the function runs.
 */
#include "base/async/large_stack.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace vrix::async {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

struct Seen {
  std::thread::id thread;
  std::size_t stack_bytes = 0;
  std::string name;
  std::unique_ptr<int> value;  // a result that can only be moved back
};

Seen look_around() {
  Seen s;
  s.thread = std::this_thread::get_id();
  pthread_attr_t attr;
  EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  EXPECT_EQ(pthread_attr_getstacksize(&attr, &s.stack_bytes), 0);
  pthread_attr_destroy(&attr);
  // Room for 15 characters and the terminating null, the Linux limit for a thread name.
  char name[16] = {};
  EXPECT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
  s.name = name;
  s.value = std::make_unique<int>(42);
  return s;
}

// 12 MiB: not the usual default of 8 MiB, so a size that was not applied shows.
TEST(LargeStack, RunsOnAJoinedThreadWithTheAskedStackAndCarriesTheResultBack) {
  Seen seen = run_on_large_stack(12 * kMiB, "vrix-large-stack-test", look_around);
  EXPECT_NE(seen.thread, std::this_thread::get_id());
  EXPECT_GE(seen.stack_bytes, 12 * kMiB);
  // The upper bound leaves less than 1 MiB for rounding or extra space, and rules out a larger
  // default.
  EXPECT_LT(seen.stack_bytes, 13 * kMiB);
  EXPECT_EQ(seen.name, "vrix-large-stac") << "cut to the 15 characters a thread name holds";
  ASSERT_TRUE(seen.value);
  EXPECT_EQ(*seen.value, 42);
}

TEST(LargeStack, AnExceptionOfTheFunctionIsThrownAgainToTheCaller) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  std::thread::id ran_on;
  const Case cases[] = {
      {"value", [&] {
         (void)run_on_large_stack(kMiB, "vrix-config", [&]() -> int {
           ran_on = std::this_thread::get_id();
           throw std::runtime_error("no configuration");
         });
       }},
      {"void", [&] {
         run_on_large_stack(kMiB, "vrix-config", [&] {
           ran_on = std::this_thread::get_id();
           throw std::runtime_error("no configuration");
         });
       }},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the id left by the value case cannot satisfy the checks of the
    // void case.
    ran_on = {};
    try {
      c.run();
      ADD_FAILURE() << c.name << ": nothing was thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "no configuration") << c.name;
    }
    EXPECT_NE(ran_on, std::thread::id{}) << c.name;
    EXPECT_NE(ran_on, std::this_thread::get_id()) << c.name;
  }
}

TEST(LargeStack, AThreadThatCannotBeMadeIsReportedAndRunsNothing) {
  bool called = false;
  try {
    // One byte is below the minimum stack size of pthreads, which refuses it with EINVAL.
    run_on_large_stack(1, "vrix-config", [&] { called = true; });
    ADD_FAILURE() << "a one-byte stack was accepted";
  } catch (const ThreadStartError& e) {
    EXPECT_EQ(e.error, EINVAL);
    EXPECT_STREQ(e.what(), std::strerror(EINVAL));
  }
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vrix::async
