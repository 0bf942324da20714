#include "realtime/mic_capture.hpp"

#include <atomic>
#include <exception>
#include <future>
#include <optional>
#include <utility>

#include "base/async/blocking.hpp"
#include "base/async/event.hpp"
#include "base/log.hpp"
#include "realtime/audio_check/audio_check.hpp"
#include "realtime/audio_chunk.hpp"
#include "realtime/capture_end_guard.hpp"
#include "shell/application.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {

// Shared by a capture task and its handle. The handle stops the capture by closing the receiving end
// of the chunk channel, which drops what is queued and wakes the task's wait at once; the task tells
// that stop from a lost device by `requested`. The end is raised once the task has let everything
// go: `ended` for coroutines, `done` for the threads outside the runtime that wait for it.
struct MicCapture::Control {
  explicit Control(ChunkReceiver rx) : receiver(std::move(rx)), done(done_promise.get_future().share()) {}
  void stop() {
    requested.store(true);
    receiver.close();
  }
  void finish() {
    ended.raise();
    done_promise.set_value();
  }
  std::atomic<bool> requested{false};
  ChunkReceiver receiver;  // received from by the capture task only
  async::Event ended;
  std::promise<void> done_promise;
  std::shared_future<void> done;
};

namespace {

namespace audio = platform::audio;

constexpr std::string_view kNoDevice = "Aucun périphérique d'entrée audio disponible";

template <class... A>
void mic_log(log::Level level, fmt::format_string<A...> f, A&&... a) {
  log::write(level, kRealtimeLogTarget, std::string(kMicLogPrefix) + fmt::format(f, std::forward<A>(a)...));
}

// Set while a capture lets its last references go on this thread. A handle released then (its own,
// held by its record, or the one it replaced) must not wait: the capture cannot wait for itself, and
// the one it replaced was stopped and ends without anyone waiting.
thread_local bool releasing_capture = false;

// What one capture task owns. Destroyed last, when the task's frame goes (also when the runtime
// shuts down under a task that never ran to its end): what it holds is let go first, the end raised
// after, so that whoever waits for the end finds the device, the bus and the record released.
struct Capture {
  Capture(MicCaptureEnv e, std::shared_ptr<RealtimeState> r, std::uint64_t g, audio::InputDevice d, std::uint32_t rate,
          std::uint16_t ch, ChunkSender tx, std::shared_ptr<MicCapture::Control> ctl)
      : env(std::move(e)), record(std::move(r)), generation(g), device(std::move(d)), sample_rate(rate), channels(ch),
        chunk_tx(std::move(tx)), control(std::move(ctl)) {}
  ~Capture() {
    releasing_capture = true;
    earlier.reset();
    env = MicCaptureEnv{};
    chunk_tx.reset();
    // The record last: it may hold this capture's own handle.
    record.reset();
    releasing_capture = false;
    control->finish();
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  MicCaptureEnv env;
  std::shared_ptr<RealtimeState> record;
  std::uint64_t generation = 0;
  audio::InputDevice device;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::optional<ChunkSender> chunk_tx;  // handed to the stream's chunker
  std::shared_ptr<MicCapture::Control> control;
  // The capture this one replaced on the record, stopped: the device is opened once it has ended.
  std::shared_ptr<MicCapture> earlier;
};

// The capture failed: an audio check is failed; a listen session that still runs is told and its
// socket closed. A capture that is no longer current leaves the record alone.
void report_mic_capture_failure(const Capture& c) {
  report_capture_failure(*c.record, c.generation, *c.env.events, kMicCaptureFailedEvent,
                         std::string(kMicLogPrefix) + "capture micro native indisponible, session arrêtée");
}

// The input stream's data callback: the buffer goes through the capture's own chunker.
void mic_input_callback(MicChunker& chunker, std::span<const float> buffer) { chunker.push(buffer); }

// The input stream's error callback: the capture task notices the flag after its current wait.
void mic_stream_error_callback(std::atomic<bool>& stream_failed, const std::string& error) {
  mic_log(log::Level::error, "erreur du flux micro: {}", error);
  stream_failed.store(true);
}

enum class Step { go_on, end };

// One chunk from the device. Runs on the capture task.
Step handle_chunk(const Capture& c, AudioChunk chunk) {
  std::optional<WsSender> sender;
  {
    auto lock = c.record->lock();
    if (!lock) return Step::end;
    auto& r = **lock;
    if (!r.active || r.capture_generation != c.generation) return Step::end;
    if (r.paused) return Step::go_on;
    if (r.audio_check) {
      if (!chunk.empty()) {
        record_check_level(*r.audio_check, chunk_level(chunk));
        r.last_audio_at = c.env.clock->steady_now();
      }
      return Step::go_on;
    }
    if (!r.writer) return Step::go_on;
    sender = r.writer;
    r.last_audio_at = c.env.clock->steady_now();
  }
  emit_mic_level(*c.env.events, chunk_level(chunk));
  if (!sender->hand_over(append_message(chunk))) {
    mic_log(log::Level::warn, "échec d'envoi sur le WebSocket");
    return Step::end;
  }
  return Step::go_on;
}

bool still_current(const Capture& c) {
  auto lock = c.record->lock();
  return lock && (*lock)->active && (*lock)->capture_generation == c.generation;
}

// Lets the stream go on the blocking pool: its destruction waits for the device's callbacks to end.
asio::awaitable<void> release_stream(asio::thread_pool& pool, std::unique_ptr<audio::InputStream> stream) {
  if (!stream) co_return;
  auto release = [s = std::move(stream)]() mutable { s.reset(); };
  auto released = async::run_blocking(pool, std::move(release));
  co_await std::move(released);
}

asio::awaitable<void> mic_capture_loop(std::unique_ptr<Capture> owned) {
  Capture& c = *owned;
  CaptureEndGuard guard(c.record, c.generation);
  asio::thread_pool& pool = *c.env.blocking_pool;
  if (c.earlier) {
    auto earlier_ended = c.earlier->ended();
    co_await std::move(earlier_ended);
    c.earlier.reset();
  }

  auto stream_failed = std::make_shared<std::atomic<bool>>(false);
  auto chunker = std::make_shared<MicChunker>(std::move(*c.chunk_tx), c.channels, c.sample_rate);
  c.chunk_tx.reset();
  auto build = [input = c.env.input, device = c.device, rate = c.sample_rate, channels = c.channels, chunker,
                stream_failed] {
    return input->build_input_stream(
        device, rate, channels, [chunker](std::span<const float> buffer) { mic_input_callback(*chunker, buffer); },
        [stream_failed](const std::string& e) { mic_stream_error_callback(*stream_failed, e); });
  };
  // The stream owns the chunker now: when it is released, the sending end goes with it.
  chunker.reset();
  auto building = async::run_blocking(pool, std::move(build));
  auto built = co_await std::move(building);
  if (!built) {
    mic_log(log::Level::error, "échec de création du flux micro: {}", built.error());
    report_mic_capture_failure(c);
    co_return;
  }
  std::unique_ptr<audio::InputStream> stream = std::move(*built);
  audio::InputStream* device_stream = stream.get();
  auto start = [device_stream] { return device_stream->start(); };
  auto starting = async::run_blocking(pool, std::move(start));
  if (auto started = co_await std::move(starting); !started) {
    mic_log(log::Level::error, "échec du démarrage du flux micro: {}", started.error());
    report_mic_capture_failure(c);
    auto releasing = release_stream(pool, std::move(stream));
    co_await std::move(releasing);
    co_return;
  }

  const auto started_at = c.env.clock->steady_now();
  bool received_any = false;
  bool warned = false;

  if (stream_failed->load()) {
    report_mic_capture_failure(c);
  } else {
    for (;;) {
      auto receiving = c.control->receiver.recv_for(c.env.timings.receive_wait, c.env.clock);
      auto got = co_await std::move(receiving);
      if (got.value) {
        received_any = true;
        if (handle_chunk(c, std::move(*got.value)) == Step::end) break;
      } else if (got.timed_out) {
        if (!still_current(c)) break;
        if (!received_any && !warned && c.env.clock->steady_now() - started_at > c.env.timings.no_signal_after) {
          mic_log(log::Level::warn,
                  "aucun audio micro reçu après 5s — le device par défaut ne délivre peut-être aucun échantillon");
          warned = true;
          if (!is_audio_check_record(*c.record)) c.env.events->emit(kMicNoSignalEvent());
        }
      } else if (c.control->requested.load()) {
        // The owner gave the capture up and waits for its end: nothing to report.
        break;
      } else {
        // The stream let its sending end go: the device is lost.
        report_mic_capture_failure(c);
        break;
      }
      if (stream_failed->load()) {
        report_mic_capture_failure(c);
        break;
      }
    }
  }

  mic_log(log::Level::info, "boucle de capture micro terminée");
  // The microphone is let go before the guard marks the end of the capture.
  auto releasing = release_stream(pool, std::move(stream));
  co_await std::move(releasing);
}

}  // namespace

Result<void> start_mic_capture(MicCaptureEnv env, std::shared_ptr<RealtimeState> record) {
  if (!env.input) return fail(std::string(kNoDevice));
  auto device = env.input->default_input_device();
  if (!device) return fail(std::string(kNoDevice));
  auto config = env.input->default_input_config(*device);
  if (!config) return fail("Impossible de lire la config micro par défaut: " + config.error().text);
  if (config->sample_rate == 0 || config->channels == 0)
    return fail(fmt::format("Impossible de lire la config micro par défaut: configuration invalide ({} Hz, {} canaux)",
                            config->sample_rate, config->channels));
  if (config->format != audio::SampleFormat::f32)
    return fail("Format d'échantillon micro non supporté: " + std::string(audio::format_name(config->format)));

  const auto generation = VRIX_TRY(begin_capture(*record));

  auto [chunk_tx, chunk_rx] = chunk_channel();
  auto control = std::make_shared<MicCapture::Control>(std::move(chunk_rx));
  auto handle = std::make_shared<MicCapture>(control);
  auto executor = env.executor;
  // Made after the handle, so that on a failed start it goes first and ends the capture the handle
  // would otherwise wait for.
  auto capture = std::make_unique<Capture>(std::move(env), std::move(record), generation, std::move(*device),
                                           config->sample_rate, config->channels, std::move(chunk_tx), control);
  {
    auto lock = VRIX_TRY(capture->record->lock());
    capture->earlier = std::exchange(lock->mic_capture, handle);
  }
  // The earlier capture's generation is no longer current: it ends at its next look at the record,
  // or at once now that it is stopped; the new task waits for that before it opens the device.
  if (capture->earlier) capture->earlier->stop();
  asio::co_spawn(executor, mic_capture_loop(std::move(capture)), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      mic_log(log::Level::error, "boucle de capture micro interrompue: {}", ex.what());
    } catch (...) {
      mic_log(log::Level::error, "boucle de capture micro interrompue");
    }
  });
  return {};
}

void MicCapture::stop() { control_->stop(); }

asio::awaitable<void> MicCapture::ended() const {
  auto control = control_;
  auto waiting = control->ended.wait();
  co_await std::move(waiting);
}

MicCapture::~MicCapture() {
  control_->stop();
  if (releasing_capture) return;
  control_->done.wait();
}

asio::awaitable<void> stop_mic_capture(std::shared_ptr<MicCapture> capture) {
  if (!capture) co_return;
  capture->stop();
  auto ending = capture->ended();
  co_await std::move(ending);
}

asio::awaitable<void> stop_mic_capture(RealtimeState& record) {
  std::shared_ptr<MicCapture> capture;
  if (auto lock = record.lock()) capture = std::move((*lock)->mic_capture);
  auto stopping = stop_mic_capture(std::move(capture));
  co_await std::move(stopping);
}

void join_mic_capture(RealtimeState& record) {
  std::shared_ptr<MicCapture> capture;
  if (auto lock = record.lock()) capture = std::move((*lock)->mic_capture);
  capture.reset();
}

void join_mic_captures(shell::Application& app) {
  // On the exit path, which also follows a start that failed before these states were registered.
  if (auto session = app.state().get_if_registered<RealtimeState>()) join_mic_capture(*session);
  if (auto checks = app.state().get_if_registered<AudioCheckState>()) {
    std::shared_ptr<RealtimeState> check;
    if (auto lock = checks->current_check.lock(); lock && **lock) check = (**lock)->record;
    if (check) join_mic_capture(*check);
  }
}

MicCaptureEnv mic_capture_env(shell::Application& app) {
  MicCaptureEnv env;
  env.input = app.platform().audio_input;
  env.events = std::shared_ptr<shell::EventBus>(app.shared_from_this(), &app.events());
  env.clock = app.platform().clock;
  env.executor = app.runtime().executor();
  env.blocking_pool = &app.runtime().blocking_pool();
  return env;
}

Result<void> start_mic_capture(shell::Application& app, std::shared_ptr<RealtimeState> record) {
  return start_mic_capture(mic_capture_env(app), std::move(record));
}

}  // namespace vrix::realtime
