/*
 * Checks the text that log::format_line builds from a time, a target, a level and a message, and
 * which levels log::enabled lets through. The tests pass the time in, so the expected strings are
 * exact and don't depend on the clock. Together they hold each entry to one line of bounded
 * message length: control characters are escaped, and a message past log::kMaxMessageBytes is cut.
 */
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
  // An empty message still leaves the space after the level, so the prefix has the same form for
  // each message.
  EXPECT_EQ(log::format_line(when, "app_lib", log::Level::error, ""), "[2025-03-14][08:05:09][app_lib][ERROR] ");
}

TEST(LogFormat, ControlCharactersAreEscapedInEveryField) {
  const auto when = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours(8);
  struct Case {
    std::string_view message;
    std::string_view written;
  };
  const Case cases[] = {
      {"vrix://auth?x\n[2025-03-14][08:00:00][app_lib][INFO] forged", "vrix://auth?x\\n[2025-03-14][08:00:00][app_lib][INFO] forged"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string_view("nul\0end", 7), "nul\\x00end"},
      {"esc\x1b[31m del\x7f", "esc\\x1b[31m del\\x7f"},
      {"next\u0085line", "next\\u{85}line"},
      {"café ✓ \u00a0", "café ✓ \u00a0"},  // printable text and other non-ASCII stay as they are
  };
  for (const auto& c : cases) {
    auto line = vrix::log::format_line(when, "app_lib", vrix::log::Level::info, c.message);
    EXPECT_EQ(line, "[2025-03-14][08:00:00][app_lib][INFO] " + std::string(c.written));
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  // The target goes through the same escaping as the message.
  EXPECT_EQ(vrix::log::format_line(when, "app\nlib", vrix::log::Level::warn, "m"), "[2025-03-14][08:00:00][app\\nlib][WARN] m");
}

TEST(LogFormat, AMessagePastItsCapIsCutAtACharactersStart) {
  const auto when = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14};
  const std::string head = "[2025-03-14][00:00:00][app_lib][ERROR] ";
  // A service's error text of a megabyte: the line keeps the first few KB and says how much went.
  const std::string flood(1'000'000, 'e');
  EXPECT_EQ(log::format_line(when, "app_lib", log::Level::error, flood),
            head + std::string(log::kMaxMessageBytes, 'e') + "… (" + std::to_string(flood.size() - log::kMaxMessageBytes) +
                " bytes cut)");
  // The cap falls inside "é" (two bytes): the cut goes before it.
  const std::string accented = std::string(log::kMaxMessageBytes - 1, 'a') + "é tail";
  EXPECT_EQ(log::format_line(when, "app_lib", log::Level::error, accented),
            head + std::string(log::kMaxMessageBytes - 1, 'a') + "… (7 bytes cut)");
  // A message of exactly the cap is kept whole, with no note of cut bytes.
  const std::string exact(log::kMaxMessageBytes, 'x');
  EXPECT_EQ(log::format_line(when, "app_lib", log::Level::error, exact), head + exact);
}

TEST(LogFormat, InfoAndAboveAreWritten) {
  EXPECT_FALSE(log::enabled(log::Level::debug));
  EXPECT_TRUE(log::enabled(log::Level::info));
  EXPECT_TRUE(log::enabled(log::Level::error));
}

}  // namespace
}  // namespace vrix
