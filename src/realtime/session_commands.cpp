/*
 * Runs the two commands that open and close a listen session, as coroutines that share
 * `RealtimeState`. A start first gathers the context, user, secret, usage reservation and
 * connection, then publishes the session in the record, and only afterwards starts the capture,
 * the writer and the reader. One channel ties these together: its sender sits in the record, its
 * receiver feeds the writer, and comparing senders tells whether the record still belongs to this
 * start. A stop reaches a start under way through `start_pending` and `stop_requested`; it empties
 * the record under the lock and does the slow cleanup and usage reporting after releasing it.
 */
#include "realtime/session_commands.hpp"

#include <cstdlib>

#include "account/service_api.hpp"
#include "account/session_user.hpp"
#include "base/async/blocking.hpp"
#include "base/log.hpp"
#include "base/websocket.hpp"
#include "build_settings.hpp"
#include "command.hpp"
#include "notes/resume/context_sources.hpp"
#include "notes/resume/resume_db.hpp"
#include "realtime/audio_check/audio_check.hpp"
#include "realtime/end_of_turn.hpp"
#include "realtime/listen_context.hpp"
#include "realtime/listen_context_apply.hpp"
#include "realtime/mic_capture.hpp"
#include "realtime/mint.hpp"
#include "realtime/session_instructions.hpp"
#include "realtime/promotion_scheduler.hpp"
#include "realtime/session_requests.hpp"
#include "realtime/system_audio.hpp"
#include "realtime/transport.hpp"
#include "shell/application.hpp"
#include "usage_outbox/outbox_rows.hpp"
#include "base/http.hpp"

namespace vrix::realtime {

namespace {

constexpr std::string_view kLogTarget = "app_lib::realtime";
constexpr std::string_view kSystemAudioSource = "system";

// Uses the steady clock, so a change of the system time cannot distort a logged duration. The cast
// truncates: 1.9 ms is logged as 1.
long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Returns a copy, so one start keeps the same limits through all its steps.
StartLimits start_limits(shell::Application& app) {
  return app.tuning().get<StartLimits>();
}

// Reduces the mode to a fixed set of words for the log: no context or no mode gives "free",
// "meeting" stays as it is, and a mode such as "sales" becomes "other", so its own text is not
// logged. The result may point into `context`, which must outlive it.
std::string_view mode_label(const std::optional<ListenContext>& context) {
  if (!context || !context->mode) return "free";
  const auto& m = *context->mode;
  if (m == "free" || m == "meeting" || m == "interview") return m;
  return "other";
}

// An empty setting counts as unset. Both the start's own connection and `dev_realtime_certificate`
// take the file from here.
std::optional<std::filesystem::path> dev_ca_file(const Config& config) {
  auto v = Config::non_empty(config.ca_file);
  if (!v) return std::nullopt;
  return std::filesystem::path(*v);
}

// Marks the record's start as under way for the life of this object; the mark goes on every exit.
class StartPending {
 public:
  explicit StartPending(std::shared_ptr<RealtimeState> state) : state_(std::move(state)) {}
  // Takes the record's lock itself, so it must not run while the same coroutine still holds that
  // lock; in the start below, each lock sits in an inner block that ends first. If the lock cannot
  // be had, the marks stay as they are.
  ~StartPending() {
    if (auto lock = state_->lock()) {
      (*lock)->start_pending = false;
      (*lock)->stop_requested = false;
      (*lock)->reapply_context = false;
    }
  }
  // A copy would clear the marks a second time, possibly while a later start is relying on them.
  StartPending(const StartPending&) = delete;
  StartPending& operator=(const StartPending&) = delete;

 private:
  std::shared_ptr<RealtimeState> state_;
};

// Gives up a connection that a stop overtook: a Close without code, sent by a writer of its own.
void close_overtaken(const std::shared_ptr<websocket::Connection>& connection, TransportTimings timings) {
  // The start's own channel is left unused here. The Close is queued before the writer exists, so
  // it is already waiting when the writer begins to read.
  auto [sender, receiver] = ws_channel();
  sender.send(WsMessage::close());
  WriterTask::spawn(std::move(receiver), connection, timings);
}

// Blocks while the device or capture program starts, so it is called from the blocking pool. The
// detailed cause goes to the log only; the caller gets one of two fixed codes, which tell the
// system audio from the microphone.
Result<void> start_capture(shell::Application& app, const std::shared_ptr<RealtimeState>& state, bool system_audio) {
  if (system_audio) {
    auto started = start_system_audio_capture(app, state);
    if (!started) {
      log::error(kLogTarget, "Échec du démarrage d'audiotee (audio système): {}", started.error());
      return fail(std::string(kSystemAudioStartFailed));
    }
    return {};
  }
  auto started = start_mic_capture(app, state);
  if (!started) {
    log::error(kLogTarget, "Échec du démarrage de la capture micro native: {}", started.error());
    return fail(std::string(kMicCaptureStartFailed));
  }
  return {};
}

// `context` left out means the stored listen context is used instead. `audio_source` selects the
// system audio only when it is exactly "system"; any other value, or none, means the microphone.
struct StartSessionArgs {
  std::string token;
  std::optional<ListenContext> context;
  std::optional<std::string> audio_source;
  static constexpr auto fields = std::tuple{field("token", &StartSessionArgs::token),
                                            field("context", &StartSessionArgs::context),
                                            field("audioSource", &StartSessionArgs::audio_source)};
};

asio::awaitable<Result<json::Text>> start_realtime_session(CommandContext& ctx, const StartSessionArgs& args) {
  const std::string& token = args.token;
  const std::optional<ListenContext>& given_context = args.context;
  const std::optional<std::string>& audio_source = args.audio_source;
  auto state = ctx.state<RealtimeState>();
  auto store = ctx.state<ListenContextStore>();
  auto checks = ctx.state<AudioCheckState>();
  auto& app = ctx.app();
  const auto limits = start_limits(app);
  const auto timings = transport_timings(app);

  // 1-2. One start (or audio-check start) at a time; a running check ends first.
  auto start_guard = co_await checks->start_lock.lock();
  VRIX_CO_TRY_VOID(co_await cancel_audio_check(*checks));

  // 3. No session may run; from here on a stop finds this start under way.
  {
    VRIX_CO_TRY(auto lock, state->lock());
    // This return comes before `pending` is built, so a refused start leaves the marks of the
    // record untouched.
    if (lock->active) co_return fail(std::string(kSessionAlreadyActiveText));
    lock->start_pending = true;
    lock->stop_requested = false;
    lock->reapply_context = false;
  }
  // Declared after the start lock's guard and therefore destroyed before it: the marks are cleared
  // while no other start can have set its own.
  StartPending pending(state);

  // 4-6. Context, documents, instructions.
  std::optional<ListenContext> context = given_context;
  // A copy is taken, so the store is free to change during the network steps; such a change is
  // picked up by the re-apply after the record is filled.
  if (!given_context) {
    VRIX_CO_TRY(auto copied, store->copy());
    context = std::move(copied);
  }
  std::optional<std::string> documents;
  if (uses_context_documents(context)) documents = notes::load_context_sources(*ctx.state<notes::ResumeDb>());
  const std::string instructions = build_listen_instructions(context, documents);

  // 7-9. Who the user is.
  log::info(kLogTarget, "[realtime][start] stage=auth outcome=started mode={} version={}", mode_label(context), build::version);
  const auto auth_started = std::chrono::steady_clock::now();
  auto user = co_await account::fetch_session_user(app, token);
  if (!user) {
    log::warn(kLogTarget, "[realtime][start] stage=auth outcome=failed elapsed_ms={}", elapsed_ms(auth_started));
    co_return fail(user.error());
  }
  log::info(kLogTarget, "[realtime][start] stage=auth outcome=ready elapsed_ms={}", elapsed_ms(auth_started));
  const std::optional<std::string> usage_owner = account::usage_owner(*user);
  // Checked before the secret is requested, because the reservation below is stored under this
  // owner.
  if (!usage_owner) co_return fail(std::string(kMissingUsageOwner));
  const std::string& owner = *usage_owner;

  // 10-12. The secret and the usage reservation.
  VRIX_CO_TRY(auto minted, co_await fetch_realtime_ephemeral_token(app.state().get<http::Engine>(), account::api_base_url(app.environment()), token,
                                                                   instructions, std::nullopt, limits.mint));
  const std::optional<std::string> reservation = usable_reservation(minted);
  log::info(kLogTarget, "[realtime][usage] Session mint — reservationId reçu: {}", reservation ? *reservation : "aucun");
  const std::string origin_text = account::api_base_url(app.environment());
  // A session without a usable reservation still runs, only without usage reporting. When there is
  // one, failing to store it ends the start before any connection is opened.
  if (reservation) {
    auto outbox = usage_outbox::usage_outbox_state(app);
    VRIX_CO_TRY_VOID(usage_outbox::reserve_usage(*outbox, origin_text, owner, *reservation));
  }

  // 13-16. The WebSocket. The secret is used for the Authorization header only.
  websocket::ConnectOptions options{"Bearer " + std::exchange(minted.client_secret, std::string()), dev_ca_file(app.environment()),
                                    limits.connect};
  // A character not allowed in a header, such as a line break, would corrupt the upgrade request,
  // so the start ends before connecting.
  if (!websocket::is_valid_header_value(options.authorization)) co_return fail(std::string(websocket::kInvalidHeaderValue));
  log::info(kLogTarget, "[realtime][start] stage=websocket outcome=connecting");
  const auto connect_started = std::chrono::steady_clock::now();
  auto origin = websocket::parse_wss_origin(realtime_origin(app.environment()));
  // Only a placeholder: both branches below replace it. An origin that does not parse thus takes
  // the same path as a failed connect, with the same log line and error code.
  Result<std::shared_ptr<websocket::Connection>> connected = fail(std::string());
  if (!origin) {
    connected = fail(origin.error());
  } else {
    auto connecting = websocket::connect(app.runtime().io(), *origin, std::string(kRealtimePathAndQuery), std::move(options));
    connected = co_await std::move(connecting);
  }
  if (!connected) {
    log::warn(kLogTarget, "[realtime][start] stage=websocket outcome=failed elapsed_ms={}", elapsed_ms(connect_started));
    // A stop that came while the connect was held asked for this start to end; say so.
    if (auto lock = state->lock(); lock && (*lock)->stop_requested) co_return fail(std::string(kSessionStopped));
    co_return fail(std::string(kWebsocketConnectFailedCode), std::string(kWebsocketConnectFailed) + connected.error().text);
  }
  log::info(kLogTarget, "[realtime][start] stage=websocket outcome=connected elapsed_ms={}", elapsed_ms(connect_started));
  auto connection = std::move(*connected);
  auto [sender, receiver] = ws_channel();

  // 17. The record for the new session, in one section.
  std::vector<std::string> languages = context && context->spoken_languages ? *context->spoken_languages : std::vector<std::string>{};
  {
    VRIX_CO_TRY(auto lock, state->lock());
    auto& r = *lock;
    // Tested in the same section that sets `active` and `writer`, so no stop can slip between
    // them: an earlier one is seen here, a later one finds the writer and queues its Close there.
    if (r.stop_requested) {
      // Released first so that the record is not held while the closing writer is started.
      lock.unlock();
      close_overtaken(connection, timings);
      co_return fail(std::string(kSessionStopped));
    }
    r.active = true;
    r.audio_capture_failed = false;
    r.reset_for_start();
    // A pause sent while no session ran must not silence the new one.
    r.paused = false;
    r.transcription_languages = languages;
    // From here on a stop can reach this connection, although its writer task does not run yet; a
    // Close sent meanwhile waits in the channel.
    r.writer = sender;
    r.session_token = token;
    r.usage_reservation = reservation;
    r.session_tokens_used = 0;
    r.context_json = listen_context_json(context);
    r.instructions = instructions;
    r.context_documents = documents;
    r.answer_budget = answer_budget(context);
  }

  // 18. The session configuration waits in the channel for the writer.
  (void)sender.send(WsMessage::text_frame(json::write(build_session_update(instructions, languages))));
  // A context change made since step 4 was overwritten above; it follows as a second update.
  if (auto reapplied = reapply_stored_context(app, *store, *state); !reapplied)
    log::warn(kLogTarget, "[realtime][start] context re-apply failed: {}", reapplied.error());

  // 19. Audio. Asking the sound server for its device, or starting the capture program, blocks: it
  // is done on the blocking pool.
  const bool system_audio = audio_source && *audio_source == kSystemAudioSource;
  auto start_audio = [&app, state, system_audio] { return start_capture(app, state, system_audio); };
  auto audio_starting = app.runtime().run_blocking(std::move(start_audio));
  if (auto captured = co_await std::move(audio_starting); !captured) {
    // Takes back what the record section published. With `active` left true, the next start would
    // be refused as already active.
    if (auto lock = state->lock()) {
      (*lock)->active = false;
      (*lock)->writer.reset();
    }
    co_return fail(captured.error());
  }

  // 20-22. Writer, the connected event while this session is still the current one, then the reader.
  auto writer = WriterTask::spawn(std::move(receiver), connection, timings);
  {
    VRIX_CO_TRY(auto lock, state->lock());
    const auto& r = *lock;
    // A stop may have come while the capture was starting. Its Close is then already in this
    // channel and the writer just spawned can deliver it, so returning is enough here.
    if (!r.writer || !r.writer->same_channel(sender) || r.stop_requested) co_return fail(std::string(kSessionStopped));
    // Emitted under the lock, as a stop emits its disconnected event, so the windows cannot see
    // the connected event after the disconnected event of the same session.
    ctx.emit(kConnectedEvent());
  }
  spawn_promotion_scheduler(app, state, sender);
  spawn_end_of_turn_ticker(app, state, sender);
  // Started last, so that no service event is applied before the connected event has gone out.
  spawn_realtime_reader(ReaderContext{ctx.app_handle(), state, sender, instructions}, connection, writer, timings);
  co_return json::Text::null();
}

// Also succeeds when no session runs: there is then nothing to take out of the record and no
// disconnected event is sent, but a start under way is still marked to give up.
asio::awaitable<Result<json::Text>> stop_realtime_session(CommandContext& ctx) {
  auto state = ctx.state<RealtimeState>();
  auto& app = ctx.app();
  std::shared_ptr<AudioChild> child;
  std::shared_ptr<MicCapture> mic_capture;
  std::optional<std::string> reservation;
  std::uint64_t tokens = 0;
  {
    VRIX_CO_TRY(auto lock, state->lock());
    auto& r = *lock;
    if (r.start_pending) r.stop_requested = true;
    if (r.writer) (void)r.writer->send(WsMessage::close());
    // Each resource is moved out under the lock, so of two stops at once only one gets the capture
    // and the reservation, and the usage is reported once.
    child = std::exchange(r.audio_child, nullptr);
    mic_capture = std::exchange(r.mic_capture, nullptr);
    // This flag, the reservation and the token count are read before `reset_for_stop`, as are the
    // interruption and the open requests that are recorded and emitted below.
    const bool was_active = r.active;
    reservation = std::exchange(r.usage_reservation, std::nullopt);
    tokens = r.session_tokens_used;
    record_session_interruption(r, app.events(), state->clock(), "stopped");
    close_session_requests(r);
    emit_session_requests(r, app.events());
    r.reset_for_stop();
    if (was_active) ctx.emit(kDisconnectedEvent());
  }
  // The killed child is reaped after the lock is released, off the runtime's workers.
  reap_audio_child(app, std::move(child));
  // The stop answers once the microphone capture has let the device go and ended.
  auto mic_stopping = stop_mic_capture(std::move(mic_capture));
  co_await std::move(mic_stopping);
  // A session that used no tokens still reports its total of 0. A failure here is only logged,
  // since the session has already ended and the stop should still succeed.
  if (reservation) {
    auto outbox = usage_outbox::usage_outbox_state(app);
    auto recorded =
        usage_outbox::record_usage_total(*outbox, account::api_base_url(app.environment()), *reservation, tokens);
    if (!recorded) log::warn(kLogTarget, "[realtime] Échec du reporting d'usage réel: {}", recorded.error());
  }
  co_return json::Text::null();
}

const CommandEntry kCommands[] = {
    async_command<start_realtime_session>("start_realtime_session", Owner::realtime),
    async_command<stop_realtime_session>("stop_realtime_session", Owner::realtime),
};

}  // namespace

// An empty override counts as unset. The text is returned unchecked; the start and
// `dev_realtime_certificate` parse it themselves.
std::string realtime_origin(const Config& config) {
  if (auto v = Config::non_empty(config.realtime_url)) return std::string(*v);
  return build::realtime_url;
}

// Needs both settings and a URL that parses, and gives nothing without a message otherwise. The
// certificate file alone still applies to the start's own connection, but yields no certificate
// here.
std::optional<DevRealtimeCertificate> dev_realtime_certificate(const Config& config) {
  auto url = Config::non_empty(config.realtime_url);
  auto file = dev_ca_file(config);
  if (!url || !file) return std::nullopt;
  auto origin = websocket::parse_wss_origin(*url);
  if (!origin) return std::nullopt;
  return DevRealtimeCertificate{file->string(), origin->host};
}

// The span points at a table with static storage, so it stays valid for the life of the program.
std::span<const CommandEntry> realtime_commands() { return kCommands; }

}  // namespace vrix::realtime
