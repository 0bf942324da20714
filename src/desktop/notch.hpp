#pragma once
// The camera notch at the top of a screen and the bar window "notch" built under it.
#include <chrono>
#include <optional>
#include <vector>

#include "notch/screen_tops.hpp"
#include "desktop/window_table.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

// The notch in points, origin at the top-left of the primary screen: its left edge, the top edge of
// its screen and its width.
struct NotchGeometry {
  double x = 0;
  double y = 0;
  double width = 0;
  bool operator==(const NotchGeometry&) const = default;
};

// The first screen with a notch: a safe area at the top, a usable area left of the notch and a
// notch width above zero.
std::optional<NotchGeometry> find_notch(const std::vector<platform::ScreenTop>& screens);

inline constexpr std::chrono::milliseconds kNotchQueryLimit{500};

// Probes the screens, which are read on the main thread: there inline; from another thread the
// probe is posted there and waited for at most `limit` (a late answer is dropped, and no answer
// counts as no notch). Nothing without a source of screen tops.
std::optional<NotchGeometry> query_notch(shell::Application& app, std::chrono::milliseconds limit = kNotchQueryLimit);


// Where the notch window goes: centred under the notch, at the top of its screen.
std::pair<double, double> notch_window_position(const NotchGeometry& notch);
shell::WindowOptions notch_window_options();

// Builds, places and shows the notch window when a screen has a notch; a window that cannot be
// built is logged and start-up goes on without it. Main thread.
void create_notch_window_if_needed(shell::Application& app);

}  // namespace vrix::desktop
