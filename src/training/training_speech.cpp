/*
 * Answers the four training-speech commands and the exit step. The heartbeat and stop commands
 * share `TrainingSpeechState`: each locks it and compares the id before it touches the session.
 * Stop and exit both move the session out, let go of the lock and only then wait in
 * stop_training_speech_session, which is why the holder looks empty to other callers while a stop
 * is still under way.
 */
#include "training/training_speech.hpp"

#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "base/clock.hpp"
#include "training/practice_request.hpp"
#include "training/training_speech_state.hpp"

namespace vrix::training {

namespace {

struct LanguageArgs {
  std::string language;
  static constexpr auto fields = std::tuple{field("language", &LanguageArgs::language)};
};

struct StartArgs {
  std::string speech_id;
  std::string language;
  static constexpr auto fields =
      std::tuple{field("speechId", &StartArgs::speech_id), field("language", &StartArgs::language)};
};

struct SpeechIdArgs {
  std::string speech_id;
  static constexpr auto fields = std::tuple{field("speechId", &SpeechIdArgs::speech_id)};
};

Result<json::Text> training_speech_available(CommandContext&, const LanguageArgs&) { return json::Text(json::Value(false)); }

Result<json::Text> start_training_speech(CommandContext&, const StartArgs&) { return fail(std::string(kSpeechUnavailable)); }

Clock::SteadyTime steady_now(shell::Application& app) {
  return app.platform().clock->steady_now();
}

Result<json::Text> training_speech_heartbeat(CommandContext& ctx, const SpeechIdArgs& args) {
  auto state = ctx.state<TrainingSpeechState>();
  auto session = state->lock();
  if (!session) return fail(std::string(kSpeechUnavailable));
  // `*session` is the guard and `**session` the optional it protects, so the empty check must come
  // before `->id`. An old id gets the same error as no session, so a late heartbeat cannot refresh
  // a newer one.
  if (!**session || (**session)->id != args.speech_id) return fail(std::string(kSpeechNotActive));
  const auto now = steady_now(ctx.app());
  auto heartbeat = (**session)->heartbeat->lock();
  if (!heartbeat) return fail(std::string(kSpeechUnavailable));
  **heartbeat = now;
  return json::Text::null();
}

// Takes the session out under the lock; the wait for its task then runs on the blocking pool, so
// no worker of the runtime sits through the stop limit and heartbeats keep being answered.
asio::awaitable<Result<json::Text>> stop_training_speech(CommandContext& ctx, const SpeechIdArgs& args) {
  auto state = ctx.state<TrainingSpeechState>();
  std::optional<ActiveTrainingSpeech> session;
  {
    auto held = state->lock();
    if (!held) co_return fail(std::string(kSpeechUnavailable));
    if (!**held || (**held)->id != args.speech_id) co_return fail(std::string(kSpeechNotActive));
    // The exchange leaves the holder empty, so a second stop with the same id fails with
    // kSpeechNotActive. A plain move would leave the optional engaged with a moved-from session.
    session = std::exchange(**held, std::nullopt);
  }
  const auto limit = training_limits(ctx).speech_stop;
  // The closure owns the session, so the task handle and stop event live as long as the blocking
  // call needs them.
  std::function<Result<std::string>()> stop = [taken = std::move(*session), limit] {
    return stop_training_speech_session(taken, limit);
  };
  auto stopping = ctx.app().runtime().run_blocking(std::move(stop));
  VRIX_CO_TRY(auto outcome, co_await std::move(stopping));
  co_return json::Text(json::Value(outcome));
}

// The stop command alone is asynchronous, because it alone waits for a task.
const std::array<CommandEntry, 4> kCommands = {
    sync_command<training_speech_available>("training_speech_available", Owner::training),
    sync_command<start_training_speech>("start_training_speech", Owner::training),
    sync_command<training_speech_heartbeat>("training_speech_heartbeat", Owner::training),
    async_command<stop_training_speech>("stop_training_speech", Owner::training),
};

}  // namespace

std::span<const CommandEntry> training_speech_commands() { return kCommands; }

void shutdown_training_speech(shell::Application& app) {
  // On the exit path, which also follows a start that failed before the state was registered.
  auto state = app.state().get_if_registered<TrainingSpeechState>();
  if (!state) return;
  // Declared outside the block so that the session outlives the lock, which is released before the
  // wait.
  std::optional<ActiveTrainingSpeech> session;
  {
    auto held = state->lock();
    if (!held) return;
    session = std::exchange(**held, std::nullopt);
  }
  if (!session) return;
  (void)stop_training_speech_session(*session, app.tuning().get<TrainingLimits>().speech_stop);
}

}  // namespace vrix::training
