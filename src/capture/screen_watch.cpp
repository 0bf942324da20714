/*
 * Runs the screen watch and the chat's single captures on one shared state. Starting the watch
 * spawns a loop that carries the epoch of that start; stopping, switching displays or hiding the
 * window raises the epoch, and the loop ends at its next check. No state lock is held across an
 * await, so tasks check the state again after waiting and throw away a picture whose epoch has
 * passed. The capture permit is held from before a grab until its result is stored or dropped, so
 * the chat looks again for a fresh watch frame once it has the permit.
 */
#include "capture/screen_watch.hpp"

#include <algorithm>

#include "base/async/clock_wait.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "capture/screen_capture.hpp"
#include "desktop/window_visibility.hpp"

namespace vrix::capture {

namespace {

constexpr const char* kLogTarget = "app_lib::capture";

asio::awaitable<bool> input_visible(shell::Application& app) {
  std::string label = desktop::kInputWindow;
  co_return co_await desktop::query_window_visible(app, std::move(label));
}

// The watch's newest frame when the chat may reuse it at `now`.
std::optional<CapturedFrame> reusable_frame(const WatchFields& f, std::optional<DisplayId> monitor,
                                            std::chrono::milliseconds max_age, Clock::SteadyTime now) {
  // The display choices are compared as given: "none" and the main display's own id count as
  // different, so such a frame isn't reused.
  if (!f.active || f.monitor_id != monitor || max_age.count() <= 0 || f.frames.empty()) return std::nullopt;
  if (frame_age(f.frames.back(), now) > max_age) return std::nullopt;
  return f.frames.back();
}

CapturedFrame new_frame(Clock::SteadyTime instant, std::uint64_t at, std::string data_url) {
  return CapturedFrame{uuid::v4(), instant, std::make_shared<const std::string>(std::move(data_url)), at};
}

}  // namespace

void clear_watch_before_hiding(shell::Application& app, const std::string& label) {
  if (label != desktop::kInputWindow) return;
  if (auto watch = app.state().get<ScreenWatchState>()) {
    if (auto fields = watch->lock()) (*fields)->clear_watch();
  }
}

Result<void> start_screen_watch(shell::Application& app, const std::shared_ptr<ScreenWatchState>& state,
                                std::optional<DisplayId> monitor) {
  std::uint64_t epoch = 0;
  {
    auto l = VRIX_TRY(state->lock());
    auto& f = *l;
    if (f.active && f.monitor_id == monitor) return {};
    // Clearing comes first because it switches `active` off and raises the epoch; the epoch copied
    // below is therefore the one that the new loop must match.
    f.clear_watch();
    f.active = true;
    f.monitor_id = monitor;
    f.error.reset();
    epoch = f.epoch;
  }
  app.runtime().spawn(screen_watch_loop(app, state, epoch, monitor, state->count_loop()));
  return {};
}

Result<void> stop_screen_watch(ScreenWatchState& state) {
  auto l = VRIX_TRY(state.lock());
  l->clear_watch();
  return {};
}

Result<json::Record> screen_watch_status(ScreenWatchState& state) {
  auto l = VRIX_TRY(state.lock());
  l->prune_capture_frames(state.clock().steady_now());
  return l->status();
}

Result<std::string> screen_watch_image(ScreenWatchState& state, const std::string& id) {
  auto l = VRIX_TRY(state.lock());
  auto& f = *l;
  f.prune_capture_frames(state.clock().steady_now());
  for (const auto& frame : f.frames)
    if (frame.id == id) return *frame.data_url;
  // After the watch has replaced a frame that the chat reused, its id is still found here until
  // the frame expires, another chat frame takes its place or the watch is cleared.
  if (f.manual_frame && f.manual_frame->id == id) return *f.manual_frame->data_url;
  return fail(kScreenCaptureExpired);
}

asio::awaitable<void> screen_watch_loop(shell::Application& app, std::shared_ptr<ScreenWatchState> state,
                                        std::uint64_t epoch, std::optional<DisplayId> monitor,
                                        ScreenWatchState::LoopCount running) {
  (void)running;
  const Clock& clock = state->clock();
  // The first capture happens at once.
  auto next_due = clock.steady_now();
  for (;;) {
    const bool visible = co_await input_visible(app);
    {
      auto l = state->lock();
      if (!l || !(*l)->active || (*l)->epoch != epoch) co_return;
      if (!visible) {
        (*l)->clear_watch();
        co_return;
      }
      (*l)->prune_capture_frames(clock.steady_now());
    }
    if (clock.steady_now() < next_due) {
      co_await async::sleep_for(state->tick_clock(), state->tick());
      continue;
    }
    // A chat frame that is capturing holds the permit: skip this tick rather than wait.
    auto permit = state->capture_permit().try_lock();
    if (!permit) {
      co_await async::sleep_for(state->tick_clock(), state->tick());
      continue;
    }
    {
      auto l = state->lock();
      if (!l || !(*l)->active || (*l)->epoch != epoch) co_return;
    }
    const auto instant = clock.steady_now();
    const auto at = unix_millis_or_zero(clock.wall_now());
    auto picture = co_await run_screen_capture(app, monitor);
    // Counted from the end of the capture: one that runs from 0 to 0.4 s makes the next due at 1.4
    // s, so slow captures don't pile up.
    next_due = clock.steady_now() + kWatchInterval;
    {
      auto l = state->lock();
      if (!l || !(*l)->active || (*l)->epoch != epoch) co_return;
      auto& f = **l;
      if (!picture) {
        // Drops the chat's frame too and raises the epoch. The error is set separately, as
        // clear_watch leaves it untouched, and stays until a new start resets it.
        f.clear_watch();
        f.error = kCaptureFailed;
        co_return;
      }
      f.prune_capture_frames(clock.steady_now());
      f.frames.clear();
      f.frames.push_back(new_frame(instant, at, std::move(*picture)));
    }
    // Released before the sleep so that a chat capture can run between two watch captures.
    permit.reset();
    co_await async::sleep_for(state->tick_clock(), state->tick());
  }
}

asio::awaitable<void> manual_frame_watcher(shell::Application& app, std::shared_ptr<ScreenWatchState> state,
                                           std::uint64_t epoch, std::string frame_id) {
  for (;;) {
    co_await async::sleep_for(state->tick_clock(), state->tick());
    const bool visible = co_await input_visible(app);
    auto l = state->lock();
    if (!l) co_return;
    auto& f = **l;
    // A newer chat frame has a different id, which ends the watcher of the older one. Pruning
    // below ends it too: an expired frame is gone by the next round.
    if (f.epoch != epoch || !f.manual_frame || f.manual_frame->id != frame_id) co_return;
    if (!visible) {
      f.clear_watch();
      co_return;
    }
    f.prune_capture_frames(state->clock().steady_now());
  }
}

asio::awaitable<Result<json::Record>> capture_chat_frame(shell::Application& app, std::shared_ptr<ScreenWatchState> state,
                                                         std::optional<DisplayId> monitor,
                                                         std::optional<std::uint64_t> max_age_ms) {
  const Clock& clock = state->clock();
  // A missing age means 0, which turns reuse off; 5000 is cut to 1500. The limit is applied to the
  // unsigned value, so a huge request can't turn negative in the conversion.
  const auto max_age = std::chrono::milliseconds(
      max_age_ms ? std::min<std::uint64_t>(*max_age_ms, kLongestReuseAge.count()) : 0);

  std::uint64_t epoch = 0;
  {
    const bool visible = co_await input_visible(app);
    VRIX_CO_TRY(auto l, state->lock());
    if (!visible) co_return fail(kScreenCaptureCancelled);
    auto& f = *l;
    if (auto reuse = reusable_frame(f, monitor, max_age, clock.steady_now())) {
      // This path spawns no watcher: the watch is active here, and its loop drops this copy on
      // expiry or hiding.
      f.manual_frame = *reuse;
      co_return frame_meta_to_json(*reuse);
    }
    epoch = f.epoch;
  }

  std::optional<async::AsyncMutex::Guard> permit;
  {
    auto held = co_await state->capture_permit().lock();
    permit.emplace(std::move(held));
  }
  {
    const bool visible = co_await input_visible(app);
    VRIX_CO_TRY(auto l, state->lock());
    auto& f = *l;
    if (f.epoch != epoch || !visible) co_return fail(kScreenCaptureCancelled);
    // The watch may have captured while this call waited for the permit.
    if (auto reuse = reusable_frame(f, monitor, max_age, clock.steady_now())) {
      f.manual_frame = *reuse;
      l.unlock();
      permit.reset();
      co_return frame_meta_to_json(*reuse);
    }
  }

  const auto instant = clock.steady_now();
  const auto at = unix_millis_or_zero(clock.wall_now());
  VRIX_CO_TRY(auto picture, co_await run_screen_capture(app, monitor));

  auto frame = new_frame(instant, at, std::move(picture));
  const bool visible = co_await input_visible(app);
  VRIX_CO_TRY(auto l, state->lock());
  auto& f = *l;
  if (f.epoch != epoch || !visible) {
    log::info(kLogTarget, "[capture] manual capture discarded: window hidden or epoch changed");
    co_return fail(kScreenCaptureCancelled);
  }
  f.manual_frame = frame;
  l.unlock();
  // The watcher is spawned after the frame is stored, since it ends when it doesn't find this id.
  app.runtime().spawn(manual_frame_watcher(app, state, epoch, frame.id));
  permit.reset();
  co_return frame_meta_to_json(frame);
}

}  // namespace vrix::capture
