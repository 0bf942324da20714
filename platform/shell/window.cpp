/*
 * Holds the parts of the window layer that need no toolkit: rounding to whole pixels, the check
 * that a window method runs on the bound thread, and merging and describing styles. The thread
 * check rests on one atomic owner id, whose default value means that no loop is bound.
 */
#include "shell/window.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/log.hpp"

namespace vrix::shell {

std::int32_t to_pixel(double value) {
  // NaN would fail both range comparisons below and reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  double r = std::round(value);  // halves away from zero
  // The limits are applied before the cast, because casting an out-of-range double is undefined:
  // 3e9 gives 2147483647.
  if (r <= lo) return std::numeric_limits<std::int32_t>::min();
  if (r >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// Goes through the signed conversion, so -3.2 becomes -3 and then 0, and the largest length is
// 2147483647.
std::uint32_t to_pixel_length(double value) {
  auto v = to_pixel(value);
  return v < 0 ? 0u : static_cast<std::uint32_t>(v);
}

void WindowThread::bind() { owner_.store(std::this_thread::get_id()); }
void WindowThread::unbind() { owner_.store(std::thread::id{}); }

void WindowThread::check(std::string_view method) const {
  // Loaded once, so both comparisons see the same owner even if the loop unbinds meanwhile.
  const auto owner = owner_.load();
  if (owner == std::thread::id{} || owner == std::this_thread::get_id()) return;
#ifndef NDEBUG
  std::fprintf(stderr, "window method %.*s called off the main thread\n", static_cast<int>(method.size()), method.data());
  std::abort();
#else
  log::error("app_lib::shell", "window method {} called off the main thread", method);
#endif
}

// An empty field in `change` keeps the old value, so a merge cannot unset anything. Fields are
// replaced whole: a `workspaces` holding only `stationary` drops an earlier `all_workspaces`.
WindowStyle WindowStyle::merged(const WindowStyle& change) const {
  WindowStyle out = *this;
  if (change.opaque) out.opaque = change.opaque;
  if (change.background) out.background = change.background;
  if (change.frame) out.frame = change.frame;
  if (change.workspaces) out.workspaces = change.workspaces;
  if (change.level) out.level = change.level;
  if (change.backdrop) out.backdrop = change.backdrop;
  if (change.floating_panel) out.floating_panel = change.floating_panel;
  return out;
}

std::vector<std::string> WindowStyle::describe() const {
  std::vector<std::string> out;
  if (opaque) out.push_back(fmt::format("opaque {}", *opaque));
  if (background)
    out.push_back(fmt::format("background {} {} {} {}", background->red, background->green, background->blue, background->alpha));
  if (frame) out.push_back(*frame == FrameStyle::panel ? "frame panel" : "frame window");
  if (workspaces) {
    // With no flag set the line is the bare word, which still differs from a field not held.
    std::string text = "workspaces";
    if (workspaces->all_workspaces) text += " all";
    if (workspaces->stationary) text += " stationary";
    if (workspaces->outside_cycling) text += " outside-cycling";
    if (workspaces->beside_full_screen) text += " beside-full-screen";
    out.push_back(std::move(text));
  }
  if (level) out.push_back(*level == WindowLevel::screen_saver ? "level screen-saver" : "level normal");
  if (backdrop) {
    if (backdrop->material == BackdropMaterial::none) out.push_back("backdrop none");
    else out.push_back(fmt::format("backdrop hud-window{} radius {}", backdrop->always_active ? " always-active" : "",
                                   backdrop->corner_radius));
  }
  if (floating_panel)
    out.push_back(fmt::format("floating-panel{}{}", floating_panel->can_take_keyboard ? " keyboard" : "",
                              floating_panel->tracks_pointer_always ? " pointer-always" : ""));
  return out;
}

}  // namespace vrix::shell
