#pragma once
// The screen watch (a background capture of the followed display about once a second, keeping the
// newest frame) and the chat frames (a frame no older than asked for, reused from the watch when it
// is recent enough), both tied to the Ask window's visibility and to a 30 s lifetime.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "capture/screen_watch_state.hpp"
#include "shell/application.hpp"
#include "base/async/asio.hpp"

namespace vrix::capture {

// The desktop's `BeforeHidingWindow` step: before the Ask window "input" hides, the screen watch is
// cleared (unless its state is not registered or its lock is poisoned). Other labels: nothing. Any
// thread: it takes the state's lock only.
void clear_watch_before_hiding(shell::Application& app, const std::string& label);

inline constexpr const char* kScreenCaptureExpired = "Screen capture expired";
inline constexpr const char* kScreenCaptureCancelled = "Screen capture cancelled";
inline constexpr const char* kCaptureFailed = "capture_failed";

// The four below take the state's lock only for themselves and never block otherwise: any thread
// (the commands call them on the main thread).
// Turns the watch on for `monitor` (none: the main display) and starts its loop, unless it already
// follows that display.
Result<void> start_screen_watch(shell::Application& app, const std::shared_ptr<ScreenWatchState>& state,
                                std::optional<DisplayId> monitor);
Result<void> stop_screen_watch(ScreenWatchState& state);
Result<json::Record> screen_watch_status(ScreenWatchState& state);
// The data URL of the held frame with that id.
Result<std::string> screen_watch_image(ScreenWatchState& state, const std::string& id);

// The frame given to the chat, as {"id","capturedAt"}. Runs on the runtime; the grab itself runs on
// the blocking pool under the capture permit.
asio::awaitable<Result<json::Record>> capture_chat_frame(shell::Application& app, std::shared_ptr<ScreenWatchState> state,
                                                         std::optional<DisplayId> monitor,
                                                         std::optional<std::uint64_t> max_age_ms);

// The background tasks (run on `app`'s runtime).
// The loop holds `running` for as long as it lives.
asio::awaitable<void> screen_watch_loop(shell::Application& app, std::shared_ptr<ScreenWatchState> state,
                                        std::uint64_t epoch, std::optional<DisplayId> monitor,
                                        ScreenWatchState::LoopCount running);
asio::awaitable<void> manual_frame_watcher(shell::Application& app, std::shared_ptr<ScreenWatchState> state,
                                           std::uint64_t epoch, std::string frame_id);

}  // namespace vrix::capture
