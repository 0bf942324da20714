#include "base/log.hpp"

#include <gtest/gtest.h>

namespace vrix {
namespace {

TEST(LogFormat, LineIsUtcDateTimeTargetLevelThenMessage) {
  // 2025-03-14 08:05:09 UTC
  auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1741939509));
  EXPECT_EQ(log::format_line(when, "app_lib::shortcuts", log::Level::warn, "Failed to register"),
            "[2025-03-14][08:05:09][app_lib::shortcuts][WARN] Failed to register");
  EXPECT_EQ(log::format_line(when, "app_lib", log::Level::info, "x=1"), "[2025-03-14][08:05:09][app_lib][INFO] x=1");
  EXPECT_EQ(log::format_line(when, "app_lib", log::Level::error, ""), "[2025-03-14][08:05:09][app_lib][ERROR] ");
}

TEST(LogFormat, InfoAndAboveAreWritten) {
  EXPECT_FALSE(log::enabled(log::Level::debug));
  EXPECT_TRUE(log::enabled(log::Level::info));
  EXPECT_TRUE(log::enabled(log::Level::error));
}

}  // namespace
}  // namespace vrix
