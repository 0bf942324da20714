#include "base/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace vrix {
namespace {

TEST(Guarded, AHolderThatThrowsPoisonsTheLock) {
  Guarded<int> g(1);
  try {
    auto l = g.lock();
    ASSERT_TRUE(l);
    **l = 2;
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(g.poisoned());
  auto again = g.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "poisoned lock: another task failed inside");
  // Code that has to tell a poisoned lock from other failures matches on its code.
  EXPECT_TRUE(again.error().is("poisoned_lock"));
}

TEST(Guarded, ALockTakenWhileUnwindingIsPoisonedOnlyByItsOwnFailure) {
  Guarded<int> g(0);
  struct Releaser {
    Guarded<int>& g;
    ~Releaser() {
      // Taken and released normally during another exception's unwinding: not a failure inside.
      auto l = g.lock();
      if (l) **l = 5;
    }
  };
  try {
    Releaser r{g};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(g.poisoned());
}

TEST(Guarded, SerialisesHolders) {
  Guarded<int> g(0);
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) ++**g.lock();
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(**g.lock(), 8000);
}

TEST(Guarded, EarlyUnlockIsNotPoisonedByALaterException) {
  Guarded<int> g(0);
  try {
    auto l = g.lock();
    l->unlock();
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(g.poisoned());
}

}  // namespace
}  // namespace vrix
