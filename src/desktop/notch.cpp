/*
 * Finds a screen whose top edge is interrupted by a notch and puts a small window there that lets
 * the pointer through. The search works on plain screen measurements, the query brings it to the
 * main thread with a time limit, and the creation step uses its result and does nothing without
 * one.
 */
#include "desktop/notch.hpp"

#include <future>
#include <memory>

#include "base/log.hpp"
#include "desktop/dock_preferences.hpp"
#include "desktop/window_appearance.hpp"
#include "desktop/window_table.hpp"

namespace vrix::desktop {

// Takes the first screen with a top inset, a left area and some width left between the two side
// areas. A screen 1500 wide with areas of 650 on each side has a notch 200 wide.
std::optional<NotchGeometry> find_notch(const std::vector<platform::ScreenTop>& screens) {
  if (screens.empty()) return std::nullopt;
  // The first screen's height turns y from upward to downward. With 1000 here, a screen at y 1000
  // and 900 high gets its top at -900, above the first.
  const double primary_height = screens.front().height;
  for (const auto& s : screens) {
    double width = s.width - s.left_area_width - s.right_area_width;
    if (s.safe_area_top > 0 && s.left_area_width > 0 && width > 0)
      return NotchGeometry{s.x + s.left_area_width, primary_height - (s.y + s.height), width};
  }
  return std::nullopt;
}

std::optional<NotchGeometry> query_notch(shell::Application& app, std::chrono::milliseconds limit) {
  auto source = app.platform().screen_tops;
  // Asked directly, because waiting here for a posted task would block the very thread that has to
  // run it.
  if (app.main_thread().is_current()) return find_notch(source->screens());
  // The probe owns its promise: an answer after the waiter gave up lands nowhere.
  auto answer = std::make_shared<std::promise<std::optional<NotchGeometry>>>();
  auto result = answer->get_future();
  if (!app.main_thread().post([answer, source] { answer->set_value(find_notch(source->screens())); })) return std::nullopt;
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

std::pair<double, double> notch_window_position(const NotchGeometry& n) {
  return {n.x + n.width / 2 - kNotchWindowWidth / 2, n.y};
}

shell::WindowOptions notch_window_options() { return window_options(kNotchWindow); }

void create_notch_window_if_needed(shell::Application& app) {
  auto notch = query_notch(app);
  if (!notch) return;
  auto built = app.windows().create(notch_window_options());
  if (!built) {
    log::error("app_lib", "Failed to create notch window: {}", built.error());
    return;
  }
  auto w = *built;
  auto [x, y] = notch_window_position(*notch);
  (void)w->set_position(x, y);
  make_window_transparent(*w);
  // Accessory while the window becomes a panel; the Dock preference decides again once it shows.
  (void)app.desktop().set_activation_policy(shell::ActivationPolicy::accessory);
  make_overlay_panel(app, w);
  (void)w->show();
  apply_dock_policy(app);
  (void)w->set_ignore_cursor_events(true);
}

}  // namespace vrix::desktop
