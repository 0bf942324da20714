// The percent of "update:progress" and the release-notes form of the check's log line.
#include <gtest/gtest.h>

#include <limits>

#include "account/update_commands.hpp"

namespace vrix::account {
namespace {

TEST(UpdateProgress, PercentFollowsTheCounterAndTheStatedTotal) {
  struct Case {
    std::vector<std::size_t> pieces;
    std::optional<std::uint64_t> total;
    std::vector<unsigned> percents;
  };
  const Case cases[] = {
      {{333, 333, 334}, 1000, {33, 66, 100}},
      {{333, 333, 334}, std::nullopt, {0, 0, 0}},
      {{10, 10}, 0, {0, 0}},                    // a stated length of 0 says nothing
      {{600, 600}, 1000, {60, 100}},            // more bytes than announced stays at 100
      {{1}, 3, {33}},                           // truncated, never rounded up
      {{2}, 3, {66}},
      {{999}, 1000, {99}},
  };
  for (const auto& c : cases) {
    DownloadProgress p;
    std::vector<unsigned> got;
    for (auto piece : c.pieces) {
      p.add(piece);
      got.push_back(p.percent(c.total));
    }
    EXPECT_EQ(got, c.percents);
  }
}

TEST(UpdateProgress, CounterSaturatesInsteadOfWrapping) {
  DownloadProgress p;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  p.add(static_cast<std::size_t>(max - 5));
  EXPECT_EQ(p.add(100), max);
  EXPECT_EQ(p.percent(1000), 100u);
}

TEST(UpdateProgress, NotesInTheLogLineAreNoneOrSomeQuoted) {
  EXPECT_EQ(debug_optional_text(std::nullopt), "None");
  EXPECT_EQ(debug_optional_text(std::string("Faster")), "Some(\"Faster\")");
  EXPECT_EQ(debug_optional_text(std::string("say \"hi\"\\\nnext")), "Some(\"say \\\"hi\\\"\\\\\\nnext\")");
  EXPECT_EQ(debug_optional_text(std::string("")), "Some(\"\")");
}

}  // namespace
}  // namespace vrix::account
