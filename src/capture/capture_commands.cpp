#include "capture/capture_commands.hpp"

#include "capture/screen_capture.hpp"
#include "capture/screen_watch.hpp"

namespace vrix::capture {

namespace {

asio::awaitable<Result<json::Text>> list_capture_monitors(CommandContext& ctx) {
  auto displays = displays_service(ctx.app());
  Result<std::vector<MonitorInfo>> list;
  std::exception_ptr failure;
  auto work = [d = displays] { return list_monitors_blocking(*d); };
  try {
    list = co_await ctx.app().runtime().run_blocking(std::move(work));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return fail(blocking_task_failure_text("display list", failure));
  VRIX_CO_TRY(const auto monitors, std::move(list));
  json::Record out = json::Record::array();
  for (const auto& m : monitors) out.push_back(monitor_to_json(m));
  co_return json::Text(out);
}

asio::awaitable<Result<json::Text>> capture_screen(CommandContext& ctx) {
  VRIX_CO_TRY(auto url, co_await run_screen_capture(ctx.app(), std::nullopt));
  co_return json::Text::string(url);
}

struct StartScreenWatchArgs {
  std::optional<DisplayId> monitor_id;
  static constexpr auto fields = std::tuple{field("monitorId", &StartScreenWatchArgs::monitor_id)};
};

Result<json::Text> start_screen_watch(CommandContext& ctx, const StartScreenWatchArgs& args) {
  auto monitor = args.monitor_id;
  auto state = ctx.state<ScreenWatchState>();
  VRIX_TRY(start_screen_watch(ctx.app(), state, monitor));
  return json::Text::null();
}

Result<json::Text> stop_screen_watch(CommandContext& ctx) {
  VRIX_TRY(stop_screen_watch(*ctx.state<ScreenWatchState>()));
  return json::Text::null();
}

Result<json::Text> screen_watch_status(CommandContext& ctx) {
  auto status = VRIX_TRY(screen_watch_status(*ctx.state<ScreenWatchState>()));
  return json::Text(status);
}

struct ScreenWatchImageArgs {
  std::string id;
  static constexpr auto fields = std::tuple{field("id", &ScreenWatchImageArgs::id)};
};

Result<json::Text> screen_watch_image(CommandContext& ctx, const ScreenWatchImageArgs& args) {
  const auto& id = args.id;
  auto url = VRIX_TRY(screen_watch_image(*ctx.state<ScreenWatchState>(), id));
  return json::Text::string(url);
}

struct CaptureChatFrameArgs {
  std::optional<DisplayId> monitor_id;
  std::optional<std::uint64_t> max_age_ms;
  static constexpr auto fields = std::tuple{field("monitorId", &CaptureChatFrameArgs::monitor_id),
                                            field("maxAgeMs", &CaptureChatFrameArgs::max_age_ms)};
};

asio::awaitable<Result<json::Text>> capture_chat_frame(CommandContext& ctx, const CaptureChatFrameArgs& args) {
  auto monitor = args.monitor_id;
  auto max_age = args.max_age_ms;
  auto state = ctx.state<ScreenWatchState>();
  VRIX_CO_TRY(auto meta, co_await capture_chat_frame(ctx.app(), state, monitor, max_age));
  co_return json::Text(meta);
}

constexpr CommandEntry kCaptureCommands[] = {
    sync_command<start_screen_watch>("start_screen_watch", Owner::capture),
    sync_command<stop_screen_watch>("stop_screen_watch", Owner::capture),
    sync_command<screen_watch_status>("screen_watch_status", Owner::capture).returning<ScreenWatchStatus>(),
    sync_command<screen_watch_image>("screen_watch_image", Owner::capture),
    async_command<capture_screen>("capture_screen", Owner::capture),
    async_command<capture_chat_frame>("capture_chat_frame", Owner::capture).returning<CapturedFrame>(),
    async_command<list_capture_monitors>("list_capture_monitors", Owner::capture).returning<std::vector<MonitorInfo>>(),
};

}  // namespace

std::span<const CommandEntry> capture_commands() { return kCaptureCommands; }

}  // namespace vrix::capture
