/*
 * Lists the active displays and turns one of them into a JPEG data URL. Listing and capturing both
 * begin with the same query of active displays, so a display outside that query's answer can't be
 * captured. run_screen_capture moves the work to the blocking pool, borrows a pipeline for the
 * time of the capture and lets further threads of the same pool help with large reductions.
 * Failures come back as error texts in the Result, including exceptions thrown by the pool job.
 */
#include "capture/screen_capture.hpp"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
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
  // Reached when no entry matched, so an active display without a description still gets a name
  // for the list: id 7 becomes "Unknown Monitor 7".
  return fmt::format("Unknown Monitor {}", id);
}

}  // namespace

std::string blocking_task_failure_text(std::string_view task, std::exception_ptr e) {
  try {
    // Rethrowing is the standard way to look inside an exception_ptr; `e` must not be null, since
    // rethrowing a null pointer is undefined.
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return fmt::format("{} task failed: {}", task, ex.what());
  } catch (...) {
    return fmt::format("{} task failed", task);
  }
}

json::Record monitor_to_json(const MonitorInfo& m) { return record_to_json(m); }

std::uint32_t points_to_u32(double v) {
  // Both range checks come before the cast because converting a double that doesn't fit is
  // undefined. NaN needs its own test, as `v <= 0` is false for it. 1512.9 gives 1512, -3 gives 0
  // and 5e9 gives 4294967295.
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

Result<std::vector<MonitorInfo>> list_monitors_blocking(platform::Displays& displays) {
  auto ids = VRIX_TRY(active_display_query(displays));
  const auto screens = displays.screens();
  std::vector<MonitorInfo> out;
  out.reserve(ids.size());
  for (auto id : ids) {
    const auto b = displays.bounds(id);
    out.push_back(MonitorInfo{id, screen_name(screens, id), points_to_u32(b.width), points_to_u32(b.height),
                              displays.is_main(id)});
  }
  return out;
}

Result<std::string> capture_display_jpeg(platform::Displays& displays, std::optional<std::uint32_t> monitor,
                                         FramePipeline* pipeline, const BandRunner* bands) {
  auto ids = VRIX_TRY(active_display_query(displays));
  platform::DisplayId chosen = 0;
  if (monitor) {
    if (std::find(ids.begin(), ids.end(), *monitor) == ids.end()) return fail(kSelectedScreenUnavailable);
    chosen = *monitor;
  } else {
    if (ids.empty()) return fail(kNoScreenAvailable);
    auto main = std::find_if(ids.begin(), ids.end(), [&](auto id) { return displays.is_main(id); });
    chosen = main != ids.end() ? *main : ids.front();
  }
  auto grab = VRIX_TRY(displays.grab_frame(chosen, displays.bounds(chosen)));
  if (pipeline) return pipeline->data_url(grab, bands);
  FramePipeline own;
  return own.data_url(grab, bands);
}

// A few idle pipelines cover the watch and a chat frame at once; more would only hold memory.
constexpr std::size_t kIdlePipelines = 2;
// Threads besides the caller's for one large frame's reduction.
constexpr unsigned kResizeHelpers = 3;

std::unique_ptr<FramePipeline> FramePipelines::take() {
  std::lock_guard l(mutex_);
  if (idle_.empty()) return std::make_unique<FramePipeline>();
  auto p = std::move(idle_.back());
  idle_.pop_back();
  return p;
}

void FramePipelines::give_back(std::unique_ptr<FramePipeline> pipeline) {
  std::lock_guard l(mutex_);
  // Beyond the limit the pipeline is destroyed with the parameter, so after three captures at once
  // two pipelines stay idle.
  if (idle_.size() < kIdlePipelines) idle_.push_back(std::move(pipeline));
}

BandRunner pool_band_runner(asio::thread_pool& pool, unsigned helpers) {
  // The runner keeps a reference to `pool`, which must outlive it.
  return [&pool, helpers](std::size_t bands, const std::function<void(std::size_t)>& run_band) {
    struct Shared {
      std::atomic<std::size_t> next{0};
      std::size_t total = 0;
      const std::function<void(std::size_t)>* run = nullptr;
      std::mutex mutex;
      std::condition_variable all_done;
      std::size_t done = 0;
    };
    // Held by shared_ptr because a helper can still be queued when the caller has returned; it
    // then reads only `next` and `total`, not the `run` pointer, whose target may be gone.
    auto shared = std::make_shared<Shared>();
    shared->total = bands;
    shared->run = &run_band;
    // A band taken is always finished before the caller returns, so `run` outlives every use.
    auto work = [shared] {
      std::size_t finished = 0;
      // fetch_add hands each index to one thread. With 4 bands, a thread that draws 4 or more
      // stops.
      for (std::size_t i; (i = shared->next.fetch_add(1)) < shared->total; ++finished) (*shared->run)(i);
      if (finished == 0) return;
      std::lock_guard l(shared->mutex);
      shared->done += finished;
      if (shared->done == shared->total) shared->all_done.notify_all();
    };
    // The caller is a worker too, so 3 bands need at most 2 helpers. Zero bands post none, and the
    // wait below passes at once because 0 equals 0.
    const auto posted = static_cast<unsigned>(std::min<std::size_t>(helpers, bands > 0 ? bands - 1 : 0));
    for (unsigned h = 0; h < posted; ++h) asio::post(pool, work);
    // Working here as well keeps the bands moving when the pool is full, which matters because the
    // capture itself occupies one of its threads.
    work();
    std::unique_lock l(shared->mutex);
    shared->all_done.wait(l, [&] { return shared->done == shared->total; });
  };
}

std::shared_ptr<platform::Displays> displays_service(shell::Application& app) { return app.platform().displays; }

asio::awaitable<Result<std::string>> run_screen_capture(shell::Application& app, std::optional<std::uint32_t> monitor) {
  auto displays = displays_service(app);
  Result<std::string> r;
  std::exception_ptr failure;
  auto pipelines = app.state().get<FramePipelines>();  // registered by the setup step
  auto work = [d = displays, monitor, pipelines, &pool = app.runtime().blocking_pool()] {
    const BandRunner bands = pool_band_runner(pool, kResizeHelpers);
    auto pipeline = pipelines->take();
    auto url = capture_display_jpeg(*d, monitor, pipeline.get(), &bands);
    pipelines->give_back(std::move(pipeline));
    return url;
  };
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
