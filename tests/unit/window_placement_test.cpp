// Where a window placed by the bar goes, on the screens users have: a 1920 × 1080 screen with a top
// panel, a 1366 × 768 laptop screen, and a laptop screen right of a larger one.
#include <gtest/gtest.h>

#include "desktop/window_placement.hpp"

namespace vrix::desktop {
namespace {

constexpr Area kFullHd{0, 30, 1920, 1050};  // 1920 × 1080 less a 30-point top panel
constexpr Area kLaptop{0, 0, 1366, 768};
constexpr Area kRightLaptop{1920, 0, 1366, 768};  // right of a 1920 × 1080 screen

// The bar (420 × 58) where it starts: centred on its work area.
constexpr Area centred_bar(const Area& work) {
  return {work.x + (work.width - 420) / 2, work.y + (work.height - 58) / 2, 420, 58};
}

struct Row {
  const char* name;
  Area work;
  Area bar;
  double width, height, shortest;
  Placement expected;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

}  // namespace

void PrintTo(const Placement& p, std::ostream* os) {
  *os << "{" << p.x << ", " << p.y << ", " << p.height;
  if (p.bar_y) *os << ", bar at " << *p.bar_y;
  *os << "}";
}

namespace {

class PlaceByBar : public ::testing::TestWithParam<Row> {};

TEST_P(PlaceByBar, StaysInsideTheWorkAreaAndOffTheBar) {
  const auto& r = GetParam();
  const Placement at = place_by_bar(r.bar, r.width, r.height, r.work, 10, r.shortest);
  EXPECT_EQ(at, r.expected);
  // Inside the work area whenever the window is not wider or taller than it.
  EXPECT_GE(at.x, r.work.x);
  EXPECT_LE(at.x + r.width, r.work.right());
  EXPECT_GE(at.y, r.work.y);
  EXPECT_LE(at.y + at.height, r.work.bottom());
  // A bar that moves stays inside the work area too, and the window then leaves it uncovered.
  if (at.bar_y) {
    EXPECT_GE(*at.bar_y, r.work.y);
    EXPECT_LE(*at.bar_y + r.bar.height, r.work.bottom());
    EXPECT_TRUE(at.y + at.height + 10 <= *at.bar_y || at.y >= *at.bar_y + r.bar.height + 10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceByBar,
    ::testing::Values(
        // Room under the bar: centred 10 points under it.
        Row{"full_hd_small_window_under", kFullHd, centred_bar(kFullHd), 460, 300, 300, {730, 594, 300}},
        Row{"full_hd_bar_at_top_notes_under", kFullHd, {750, 40, 420, 58}, 960, 640, 300, {480, 108, 640}},
        // No room under it: above it.
        Row{"full_hd_bar_low_help_above", kFullHd, {750, 1000, 420, 58}, 460, 640, 300, {730, 350, 640}},
        // Room on neither side, but for both once the bar moves: the bar moves the least, the panel
        // keeps its height.
        Row{"full_hd_centred_help_bar_moves_up", kFullHd, centred_bar(kFullHd), 460, 640, 300, {730, 440, 640, 372}},
        Row{"laptop_centred_notes_bar_moves_up", kLaptop, centred_bar(kLaptop), 960, 640, 300, {203, 128, 640, 60}},
        // The bar where the listen window put it (520 high under it): Notes and Settings are taller.
        Row{"laptop_bar_moved_for_listen_notes", kLaptop, {473, 180, 420, 58}, 960, 640, 300, {203, 128, 640, 60}},
        Row{"laptop_bar_moved_for_listen_settings", kLaptop, {473, 180, 420, 58}, 900, 600, 300, {233, 168, 600, 100}},
        Row{"laptop_bar_low_settings_bar_moves_down", kLaptop, {473, 600, 420, 58}, 900, 600, 300, {233, 0, 600, 610}},
        // Too tall for the screen with the bar: shortened to the larger room, the bar left free.
        Row{"laptop_centred_practice_shortened", kLaptop, centred_bar(kLaptop), 1040, 760, 300, {163, 423, 345}},
        Row{"laptop_bar_high_practice_shortened", kLaptop, {473, 100, 420, 58}, 1040, 760, 300, {163, 168, 600}},
        // Never shortened and too tall to make room (docked windows): against the top, beside the
        // bar where there is room.
        Row{"laptop_narrow_block_beside", kLaptop, centred_bar(kLaptop), 300, 720, 720, {163, 0, 720}},
        Row{"laptop_wide_block_covers_only_when_nowhere_else",
            kLaptop,
            centred_bar(kLaptop),
            1080,
            720,
            720,
            {143, 0, 720}},
        // Near an edge: moved sideways into the work area.
        Row{"full_hd_bar_at_right_edge", kFullHd, {1490, 40, 420, 58}, 960, 640, 300, {960, 108, 640}},
        Row{"full_hd_bar_at_left_edge", kFullHd, {0, 40, 420, 58}, 960, 640, 300, {0, 108, 640}},
        // The second screen: its own work area, not the first screen's.
        Row{"second_screen_bar_at_its_left_edge", kRightLaptop, {1930, 40, 420, 58}, 960, 640, 300, {1920, 108, 640}},
        Row{"second_screen_centred_notes", kRightLaptop, centred_bar(kRightLaptop), 960, 640, 300, {2123, 128, 640, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BarTopMakingRoom, MovesTheBarTheLeastForABlockThatFitsNeitherSide) {
  // The listen window (520 high) by the centred bar of a laptop screen: the bar goes up to make room.
  EXPECT_EQ(bar_top_making_room(centred_bar(kLaptop), 520, kLaptop, 10), 768 - 520 - 10 - 58);
  // The bar low on the screen: it goes down, the block above it.
  EXPECT_EQ(bar_top_making_room({473, 420, 420, 58}, 520, kLaptop, 10), 530);
  // It fits already under or above: the bar stays.
  EXPECT_EQ(bar_top_making_room({473, 40, 420, 58}, 520, kLaptop, 10), std::nullopt);
  EXPECT_EQ(bar_top_making_room({473, 600, 420, 58}, 520, kLaptop, 10), std::nullopt);
  // Taller than the screen with the bar: nothing to gain.
  EXPECT_EQ(bar_top_making_room(centred_bar(kLaptop), 720, kLaptop, 10), std::nullopt);
}

TEST(PlaceByBarWithoutScreen, GoesCentredUnderTheBar) {
  EXPECT_EQ(place_by_bar({700, 0, 200, 40}, 900, 600, std::nullopt, 10, 300), (Placement{350, 50, 600}));
}

}  // namespace
}  // namespace vrix::desktop
