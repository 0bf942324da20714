#include "capture/screen_capture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/log.hpp"
#include "capture/frame_pipeline.hpp"

namespace vrix::capture {

namespace {

constexpr const char* kLogTarget = "app_lib::capture";

Result<std::vector<platform::DisplayId>> active_display_query(platform::Displays& displays) {
  auto ids = displays.active_displays(platform::kMaxActiveDisplays);
  if (!ids) {
    if (!ids.error().reason.empty())
      log::warn(kLogTarget, "[capture] display query failed: {}", ids.error().reason);
    return fail(fmt::format("CGGetActiveDisplayList failed: CGError({})", ids.error().code));
  }
  // A backend that reports more than it was asked for must not make a 17th display capturable.
  if (ids->size() > platform::kMaxActiveDisplays) ids->resize(platform::kMaxActiveDisplays);
  return std::move(*ids);
}

std::string screen_name(const std::vector<platform::ScreenDescription>& screens, platform::DisplayId id) {
  for (const auto& s : screens) {
    if (!s.number) break;
    if (*s.number == id) return s.localized_name;
  }
  return fmt::format("Unknown Monitor {}", id);
}

}  // namespace

std::string blocking_task_failure_text(std::string_view task, std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return fmt::format("{} task failed: {}", task, ex.what());
  } catch (...) {
    return fmt::format("{} task failed", task);
  }
}

json::Record monitor_to_json(const MonitorInfo& m) {
  json::Record r;
  r["id"] = m.id;
  r["name"] = m.name;
  r["width"] = m.width;
  r["height"] = m.height;
  r["primary"] = m.primary;
  return r;
}

std::uint32_t points_to_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

Result<std::vector<MonitorInfo>> list_monitors_blocking(platform::Displays& displays) {
  auto ids = active_display_query(displays);
  if (!ids) return fail(ids.error());
  const auto screens = displays.screens();
  std::vector<MonitorInfo> out;
  out.reserve(ids->size());
  for (auto id : *ids) {
    const auto b = displays.bounds(id);
    out.push_back(MonitorInfo{id, screen_name(screens, id), points_to_u32(b.width), points_to_u32(b.height),
                              displays.is_main(id)});
  }
  return out;
}

Result<std::string> capture_display_jpeg(platform::Displays& displays, std::optional<std::uint32_t> monitor) {
  auto ids = active_display_query(displays);
  if (!ids) return fail(ids.error());
  platform::DisplayId chosen = 0;
  if (monitor) {
    if (std::find(ids->begin(), ids->end(), *monitor) == ids->end()) return fail(kSelectedScreenUnavailable);
    chosen = *monitor;
  } else {
    if (ids->empty()) return fail(kNoScreenAvailable);
    auto main = std::find_if(ids->begin(), ids->end(), [&](auto id) { return displays.is_main(id); });
    chosen = main != ids->end() ? *main : ids->front();
  }
  auto grab = displays.grab(chosen, displays.bounds(chosen));
  if (!grab) return fail(grab.error());
  return grab_to_data_url(*grab);
}

Result<std::shared_ptr<platform::Displays>> displays_service(shell::Application& app) {
  auto d = app.services().get<platform::Displays>();
  if (!d) return fail("no display backend is available");
  return d;
}

asio::awaitable<Result<std::string>> run_screen_capture(shell::Application& app, std::optional<std::uint32_t> monitor) {
  auto displays = displays_service(app);
  if (!displays) co_return fail(displays.error());
  Result<std::string> r;
  std::exception_ptr failure;
  // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
  auto work = [d = *displays, monitor] { return capture_display_jpeg(*d, monitor); };
  try {
    r = co_await app.runtime().run_blocking(std::move(work));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return fail(blocking_task_failure_text("screen capture", failure));
  if (!r) log::warn(kLogTarget, "[capture] screen capture failed: {}", r.error());
  co_return r;
}

}  // namespace vrix::capture
