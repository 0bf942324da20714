#include "realtime/mic_capture.hpp"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/async/asio.hpp"

#include "base/log.hpp"
#include "realtime/audio_check/audio_check.hpp"
#include "realtime/audio_chunk.hpp"
#include "realtime/capture_end_guard.hpp"
#include "shell/application.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {

namespace {

namespace audio = platform::audio;

constexpr std::string_view kNoDevice = "Aucun périphérique d'entrée audio disponible";

template <class... A>
void mic_log(log::Level level, fmt::format_string<A...> f, A&&... a) {
  log::write(level, kRealtimeLogTarget, std::string(kMicLogPrefix) + fmt::format(f, std::forward<A>(a)...));
}

struct Capture {
  MicCaptureEnv env;
  std::shared_ptr<RealtimeState> record;
  std::uint64_t generation = 0;
  audio::InputDevice device;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// The capture failed: an audio check is failed; a listen session that still runs is told and its
// socket closed. A capture that is no longer current leaves the record alone.
void report_mic_capture_failure(const Capture& c) {
  report_capture_failure(*c.record, c.generation, *c.env.events, kMicCaptureFailedEvent,
                         std::string(kMicLogPrefix) + "capture micro native indisponible, session arrêtée");
}

// The input stream's data callback: the buffer goes through the capture's own chunker.
void mic_input_callback(MicChunker& chunker, std::span<const float> buffer) { chunker.push(buffer); }

// The input stream's error callback: the capture thread notices the flag after its current wait.
void mic_stream_error_callback(std::atomic<bool>& stream_failed, const std::string& error) {
  mic_log(log::Level::error, "erreur du flux micro: {}", error);
  stream_failed.store(true);
}

enum class Step { go_on, end };

// One chunk from the device. Runs on the capture thread.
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
  if (!sender->send(append_message(chunk))) {
    mic_log(log::Level::warn, "échec d'envoi sur le WebSocket");
    return Step::end;
  }
  return Step::go_on;
}

bool still_current(const Capture& c) {
  auto lock = c.record->lock();
  return lock && (*lock)->active && (*lock)->capture_generation == c.generation;
}

asio::awaitable<void> mic_capture_loop(const Capture& c, ChunkSender chunk_tx, MicCaptureStop& stop) {
  CaptureEndGuard guard(c.record, c.generation);
  auto stream_failed = std::make_shared<std::atomic<bool>>(false);

  auto chunker = std::make_shared<MicChunker>(std::move(chunk_tx), c.channels, c.sample_rate);
  auto built = c.env.input->build_input_stream(
      c.device, c.sample_rate, c.channels,
      [chunker](std::span<const float> buffer) { mic_input_callback(*chunker, buffer); },
      [stream_failed](const std::string& e) { mic_stream_error_callback(*stream_failed, e); });
  // The stream owns the chunker now: when it is released, the sending end goes with it.
  chunker.reset();
  if (!built) {
    mic_log(log::Level::error, "échec de création du flux micro: {}", built.error());
    report_mic_capture_failure(c);
    co_return;
  }
  std::unique_ptr<audio::InputStream> stream = std::move(*built);
  if (auto started = stream->start(); !started) {
    mic_log(log::Level::error, "échec du démarrage du flux micro: {}", started.error());
    report_mic_capture_failure(c);
    stream.reset();
    co_return;
  }

  const auto started_at = c.env.clock->steady_now();
  bool received_any = false;
  bool warned = false;

  if (stream_failed->load()) {
    report_mic_capture_failure(c);
  } else {
    for (;;) {
      auto receiving = stop.receiver.recv_for(c.env.timings.receive_wait);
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
          if (!is_audio_check_record(*c.record)) c.env.events->emit(kMicNoSignalEvent, json::Text::null());
        }
      } else if (stop.requested.load()) {
        // The owner gave the capture up and waits for the thread: nothing to report.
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
  stream.reset();
}

// The capture's own loop: its waits are the chunk channel's, served by an event loop private to the
// capture thread, whose other work (opening and releasing the device) blocks.
void run_mic_capture(const Capture& c, ChunkSender chunk_tx, MicCaptureStop& stop) {
  asio::io_context io;
  // The loop runs until the coroutine ends, not until the loop happens to have nothing queued: a
  // wait being woken from another thread may be between its timer and its resumption.
  auto work = asio::make_work_guard(io);
  auto loop = mic_capture_loop(c, std::move(chunk_tx), stop);
  asio::co_spawn(io, std::move(loop), [&work](std::exception_ptr e) {
    work.reset();
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      mic_log(log::Level::error, "boucle de capture micro interrompue: {}", ex.what());
    } catch (...) {
      mic_log(log::Level::error, "boucle de capture micro interrompue");
    }
  });
  io.run();
}

// Capture threads that released their own handle: when a thread drops the last reference to its
// record, the handle goes on that thread, which cannot join itself. Such a thread has nothing left
// to run but its return; it is joined by the next capture start and by the exit path.
class EndedCaptureThreads {
 public:
  ~EndedCaptureThreads() { join_all(); }
  void add(std::thread t) {
    std::lock_guard l(mutex_);
    threads_.push_back(std::move(t));
  }
  void join_all() {
    std::vector<std::thread> ended;
    {
      std::lock_guard l(mutex_);
      ended.swap(threads_);
    }
    for (auto& t : ended) t.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

EndedCaptureThreads& ended_capture_threads() {
  static EndedCaptureThreads threads;
  return threads;
}

}  // namespace

Result<void> start_mic_capture_thread(MicCaptureEnv env, std::shared_ptr<RealtimeState> record) {
  if (!env.input) return fail(std::string(kNoDevice));
  auto device = env.input->default_input_device();
  if (!device) return fail(std::string(kNoDevice));
  auto config = env.input->default_input_config(*device);
  if (!config) return fail("Impossible de lire la config micro par défaut: " + config.error());
  if (config->sample_rate == 0 || config->channels == 0)
    return fail(fmt::format("Impossible de lire la config micro par défaut: configuration invalide ({} Hz, {} canaux)",
                            config->sample_rate, config->channels));
  if (config->format != audio::SampleFormat::f32)
    return fail("Format d'échantillon micro non supporté: " + std::string(audio::format_name(config->format)));

  auto generation = begin_capture(*record);
  if (!generation) return fail(generation.error());

  ended_capture_threads().join_all();
  auto [chunk_tx, chunk_rx] = chunk_channel();
  auto stop = std::make_shared<MicCaptureStop>(std::move(chunk_rx));
  auto owner = record;
  Capture capture{std::move(env), std::move(record), *generation, std::move(*device), config->sample_rate,
                  config->channels};
  std::shared_ptr<MicCaptureThread> handle;
  try {
    std::thread thread([capture = std::move(capture), tx = std::move(chunk_tx), stop]() mutable {
      pthread_setname_np(pthread_self(), "mic-capture");
      run_mic_capture(capture, std::move(tx), *stop);
      // Leaving the lambda releases the record and the application handle, after the guard ran.
    });
    handle = std::make_shared<MicCaptureThread>(std::move(thread), std::move(stop));
  } catch (const std::system_error& e) {
    return fail(std::string("Impossible de démarrer le thread de capture micro: ") + e.what());
  }
  std::shared_ptr<MicCaptureThread> earlier;
  if (auto lock = owner->lock()) {
    earlier = std::exchange((*lock)->mic_thread, std::move(handle));
  }
  // A poisoned record keeps no handle: `handle` joins the new thread here, which ends at its first
  // look at the record. The earlier capture's generation is no longer current, so it ends too.
  handle.reset();
  earlier.reset();
  return {};
}

MicCaptureThread::~MicCaptureThread() {
  stop_->stop();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    ended_capture_threads().add(std::move(thread_));
    return;
  }
  thread_.join();
}

void join_mic_capture(RealtimeState& record) {
  std::shared_ptr<MicCaptureThread> thread;
  if (auto lock = record.lock()) thread = std::move((*lock)->mic_thread);
  thread.reset();
}

void join_mic_captures(shell::Application& app) {
  if (auto session = app.state().get<RealtimeState>()) join_mic_capture(*session);
  if (auto checks = app.state().get<AudioCheckState>()) {
    std::shared_ptr<RealtimeState> check;
    if (auto lock = checks->current_check.lock(); lock && **lock) check = (**lock)->record;
    if (check) join_mic_capture(*check);
  }
  ended_capture_threads().join_all();
}

Result<void> start_mic_capture_thread(shell::Application& app, std::shared_ptr<RealtimeState> record) {
  MicCaptureEnv env;
  env.input = app.platform().audio_input;
  env.events = std::shared_ptr<shell::EventBus>(app.shared_from_this(), &app.events());
  return start_mic_capture_thread(std::move(env), std::move(record));
}

}  // namespace vrix::realtime
