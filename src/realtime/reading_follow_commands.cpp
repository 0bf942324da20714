/*
 * Serves the reading-follow commands from a fixed table handed out as a span. Two of them reply at
 * once with a constant and touch no state. The stop command works in two phases: it takes the
 * session out of the shared holder under the lock, then ends it with the lock released, so the
 * wait for the session's task holds up no other user of the holder.
 */
#include "realtime/reading_follow_commands.hpp"

#include <exception>
#include <optional>
#include <vector>

#include "realtime/reading_follow_state.hpp"

namespace vrix::realtime {

namespace {

struct AvailableArgs {
  std::string language;
  static constexpr auto fields = std::tuple{field("language", &AvailableArgs::language)};
};

struct StartArgs {
  std::string follow_id;
  std::string request_id;
  std::vector<std::string> cues;
  std::optional<ReadingFollowMode> mode;
  std::string language;
  static constexpr auto fields = std::tuple{field("followId", &StartArgs::follow_id),
                                            field("requestId", &StartArgs::request_id),
                                            field("cues", &StartArgs::cues), field("mode", &StartArgs::mode),
                                            field("language", &StartArgs::language)};
};

struct StopArgs {
  std::string follow_id;
  static constexpr auto fields = std::tuple{field("followId", &StopArgs::follow_id)};
};

Result<json::Text> reading_follow_available(CommandContext&, const AvailableArgs&) { return json::Text(json::Value(false)); }

Result<json::Text> start_reading_follow(CommandContext&, const StartArgs&) { return fail(std::string(kReadingFollowUnavailable)); }

// Answers null whether or not a session was ended, so stopping twice or with an outdated id is no
// error; a failed lock is the one refusal.
asio::awaitable<Result<json::Text>> stop_reading_follow(CommandContext& ctx, const StopArgs& args) {
  auto state = ctx.state<ReadingFollowState>();
  std::optional<ReadingFollowSession> session;
  {
    auto lock = state->lock();
    if (!lock) co_return fail(std::string(kReadingFollowUnavailable));
    auto& held = **lock;
    // Emptying the holder in the same lock section as the id check means a second stop for this id
    // finds nothing to end.
    if (held && held->follow_id == args.follow_id) session = std::exchange(held, std::nullopt);
  }
  if (session) {
    const auto limit = ctx.app().tuning().get<ReadingFollowLimits>().stop;
    // Waiting for the task blocks a thread for up to the limit: the blocking pool's, not a worker's.
    auto work = [s = std::move(*session), limit] { stop_reading_follow_session(s, limit); };
    co_await ctx.app().runtime().run_blocking(std::move(work));
  }
  co_return json::Text::null();
}

const CommandEntry kCommands[] = {
    sync_command<reading_follow_available>("reading_follow_available", Owner::realtime),
    sync_command<start_reading_follow>("start_reading_follow", Owner::realtime),
    async_command<stop_reading_follow>("stop_reading_follow", Owner::realtime),
};

}  // namespace

std::span<const CommandEntry> reading_follow_commands() { return kCommands; }

}  // namespace vrix::realtime
