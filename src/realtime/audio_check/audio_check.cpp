/*
 * Runs a trial capture on a private record and reports what it heard. A start refuses while a
 * listen session is active, finishes the previous check, registers a new record and launches the
 * capture on the blocking pool; a detached timer then ends it. Stop, timeout and replacement all
 * go through `finish_audio_check`, which marks the record inactive, kills the child and polls
 * `capture_ended`. Status requests read the registered record without changing it. Locks are
 * confined to short blocks, so that none is held across a wait except `start_lock`.
 */
#include "realtime/audio_check/audio_check.hpp"

#include "audio/audio_input.hpp"
#include "base/async/clock_wait.hpp"
#include "base/log.hpp"
#include "command.hpp"
#include "command.hpp"
#include "realtime/capture_end_guard.hpp"
#include "shell/application.hpp"

namespace vrix::realtime {

namespace {

constexpr std::string_view kSystemSource = "system";
constexpr std::string_view kMicSource = "mic";

// The captures of a check use the check's clock and periods.
Result<void> start_check_capture(shell::Application& app, const AudioCheckState& state, std::string_view source,
                                 std::shared_ptr<RealtimeState> record) {
  // Every other source is taken as the microphone, so the caller must have checked the name first.
  if (source == kSystemSource) {
    SystemAudioEnv env = system_audio_env(app);
    env.clock = state.clock;
    env.timings = state.timings.system;
    return start_system_audio_capture(std::move(env), std::move(record));
  }
  MicCaptureEnv env = mic_capture_env(app);
  env.clock = state.clock;
  env.timings = state.timings.mic;
  return start_mic_capture(std::move(env), std::move(record));
}

// Waits until the check's end on the check's clock, then finishes its record (and only that one);
// the result is dropped.
asio::awaitable<void> audio_check_timeout(std::shared_ptr<RealtimeState> record, AudioCheckTimings timings,
                                          std::shared_ptr<const Clock> clock, Clock::SteadyTime ends_at) {
  co_await async::sleep_until(*clock, ends_at);
  (void)co_await finish_audio_check(std::move(record), timings);
}

struct StartAudioCheckArgs {
  std::string id;
  std::string source;
  static constexpr auto fields =
      std::tuple{field("id", &StartAudioCheckArgs::id), field("source", &StartAudioCheckArgs::source)};
};

struct AudioCheckIdArgs {
  std::string id;
  static constexpr auto fields = std::tuple{field("id", &AudioCheckIdArgs::id)};
};

asio::awaitable<Result<json::Text>> start_audio_check(CommandContext& ctx, const StartAudioCheckArgs& args) {
  const auto& id = args.id;
  const auto& source = args.source;
  auto state = ctx.state<AudioCheckState>();
  auto managed = ctx.state<RealtimeState>();
  // Held until the coroutine returns: two overlapping starts could otherwise both finish the old
  // check and then both launch a capture, leaving one of them unregistered.
  auto start_guard = co_await state->start_lock.lock();

  if (source != kSystemSource && source != kMicSource) co_return fail(std::string(kInvalidAudioSource));
  {
    // This looks at the listen session's shared record, not at a check's; the lock ends with the
    // block, before the next wait.
    VRIX_CO_TRY(auto lock, managed->lock());
    if (lock->active) co_return fail(std::string(kSessionAlreadyActive));
  }
  // If the old capture does not end in time, the start fails here, with the old check still
  // registered and no new capture launched.
  VRIX_CO_TRY_VOID(co_await cancel_audio_check(*state));

  auto record = std::make_shared<RealtimeState>();
  {
    // Filled in before the capture starts, since the presence of `audio_check` is what makes the
    // capture code treat the record as a check and `active` marks it as running.
    VRIX_CO_TRY(auto lock, record->lock());
    lock->active = true;
    lock->audio_check = AudioCheckStatus{.active = true};
  }
  {
    // Registered before the launch, so a status request that arrives while the device is still
    // opening already finds this id.
    VRIX_CO_TRY(auto lock, state->current_check.lock());
    *lock = RegisteredCheck{id, record};
  }

  // Asking the sound server for its device, or starting the capture program, blocks: it is done on
  // the blocking pool.
  auto start_capture = [&app = ctx.app(), state, source, record] { return start_check_capture(app, *state, source, record); };
  auto capture_starting = ctx.app().runtime().run_blocking(std::move(start_capture));
  if (auto started = co_await std::move(capture_starting); !started) {
    // The check stays registered, failed, so that its status tells what happened.
    fail_audio_check_capture(*record);
    VRIX_CO_TRY(auto lock, record->lock());
    // After a failed launch this is set by hand. Without it, the next start would wait through
    // every look for a loop that may not exist and then fail with the stop-pending error.
    lock->capture_ended = true;
    co_return fail(started.error());
  }
  // Computed after the launch has succeeded, so a slow device does not use up the check's time.
  const auto ends_at = state->clock->steady_now() + state->timings.timeout;
  ctx.app().runtime().spawn(audio_check_timeout(record, state->timings, state->clock, ends_at));
  co_return json::Text::null();
}

asio::awaitable<Result<json::Text>> stop_audio_check(CommandContext& ctx, const AudioCheckIdArgs& args) {
  const auto& id = args.id;
  auto state = ctx.state<AudioCheckState>();
  std::shared_ptr<RealtimeState> record;
  {
    VRIX_CO_TRY(auto lock, state->current_check.lock());
    // An id that is not the registered one leaves `record` empty and the command answers null, so
    // a late stop from an older page cannot end a newer check.
    if (*lock && (*lock)->id == id) record = (*lock)->record;
  }
  if (!record) co_return json::Text::null();
  VRIX_CO_TRY_VOID(co_await finish_audio_check(record, state->timings));
  co_return json::Text::null();
}

Result<json::Text> audio_check_status(CommandContext& ctx, const AudioCheckIdArgs& args) {
  const auto& id = args.id;
  auto state = ctx.state<AudioCheckState>();
  AudioCheckStatus status;
  std::optional<std::chrono::steady_clock::time_point> last_audio_at;
  {
    // The registration lock stays held while the record's lock is taken; code that needs both must
    // keep this order to avoid a deadlock.
    auto checks = VRIX_TRY(state->current_check.lock());
    if (!*checks) return fail(std::string(kAudioCheckNotFound));
    if ((*checks)->id != id) return fail(std::string(kAudioCheckReplaced));
    auto record = VRIX_TRY((*checks)->record->lock());
    status = record->audio_check.value_or(AudioCheckStatus{});
    // Copied under the same lock as the status so that both describe one moment. With the default
    // window of 700 ms, a chunk 700 ms old still shows its level and one 701 ms old shows 0.
    last_audio_at = record->last_audio_at;
  }
  // The level of the last chunk only while it is recent: it falls to 0 soon after the sound stops.
  if (!last_audio_at || state->clock->steady_now() - *last_audio_at > state->timings.level_window) status.level = 0;
  return json::Text(audio_check_status_json(status));
}

const CommandEntry kCommands[] = {
    async_command<start_audio_check>("start_audio_check", Owner::capture),
    async_command<stop_audio_check>("stop_audio_check", Owner::capture),
    sync_command<audio_check_status>("audio_check_status", Owner::capture),
};

}  // namespace

json::Record audio_check_status_json(const AudioCheckStatus& status) {
  json::Record r;
  r["active"] = status.active;
  r["received"] = status.received;
  r["detected"] = status.detected;
  r["level"] = status.level;
  r["failed"] = status.failed;
  return r;
}

asio::awaitable<Result<void>> finish_audio_check(std::shared_ptr<RealtimeState> record, AudioCheckTimings timings) {
  std::shared_ptr<AudioChild> child;
  {
    VRIX_CO_TRY(auto lock, record->lock());
    auto& r = *lock;
    r.active = false;
    // `received`, `detected` and `failed` are left alone, so the outcome can still be read after
    // the check has ended.
    if (r.audio_check) {
      r.audio_check->active = false;
      r.audio_check->level = 0;
    }
    // Moving the child out gives it to one caller: when a stop and the timeout overlap, the second
    // finds null and just waits for the end.
    child = std::move(r.audio_child);
  }
  // Killed and reaped outside the record's lock; the reader then sees the end of the stream.
  if (child) child->kill_and_wait();
  child.reset();

  // The defaults give 100 looks 20 ms apart, about two seconds. The lock is dropped between looks
  // because the ending capture needs it to set `capture_ended`.
  for (int look = 0; look < timings.stop_looks; ++look) {
    bool ended = false;
    {
      VRIX_CO_TRY(auto lock, record->lock());
      ended = lock->capture_ended;
    }
    if (ended) {
      // A microphone capture is past its last step once the loop has ended: its end comes at once.
      auto mic_stopping = stop_mic_capture(*record);
      co_await std::move(mic_stopping);
      co_return Result<void>{};
    }
    co_await async::sleep_for(*timings.look_clock, timings.stop_look_interval);
  }
  // The record is already inactive and its child gone, so a repeated call simply resumes the
  // waiting.
  co_return fail(std::string(kAudioCheckStopPending));
}

asio::awaitable<Result<void>> cancel_audio_check(AudioCheckState& state) {
  std::shared_ptr<RealtimeState> record;
  {
    VRIX_CO_TRY(auto lock, state.current_check.lock());
    // The shared pointer is copied so that the registration lock is free during the wait and
    // status requests still get through.
    if (*lock) record = (*lock)->record;
  }
  if (!record) co_return Result<void>{};
  co_return co_await finish_audio_check(std::move(record), state.timings);
}

std::span<const CommandEntry> audio_check_commands() { return kCommands; }

}  // namespace vrix::realtime
