#include "realtime/system_audio.hpp"

#include <atomic>
#include <optional>

#include "base/async/clock_wait.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "realtime/audio_chunk.hpp"
#include "realtime/capture_end_guard.hpp"
#include "shell/application.hpp"
#include "shell/event_bus.hpp"
#include "shell/resource_dir.hpp"

namespace vrix::realtime {

namespace {

constexpr std::string_view kNoSignalLine =
    "audiotee: aucun audio reçu après 5s — capture système probablement bloquée (permission \"Screen & System "
    "Audio Recording\" refusée ?)";
constexpr std::string_view kInactiveLine = "audiotee: chunk ignoré, session is_active=false";
constexpr std::string_view kNoSenderLine = "audiotee: chunk ignoré, pas de ws_sender";
constexpr std::string_view kSendFailedLine = "audiotee: échec d'envoi sur le WebSocket";
constexpr std::string_view kDiedLine = "audiotee: capture système terminée de façon inattendue pendant une session active";
constexpr std::string_view kReaderEndLine = "audiotee: boucle de lecture stdout terminée";

struct Capture {
  SystemAudioEnv env;
  std::shared_ptr<RealtimeState> record;
  std::uint64_t generation = 0;
};

void warn(std::string_view line) { log::warn(kRealtimeLogTarget, "{}", line); }

// What the first-audio deadline looks at, owned by the reader: once the reader has ended, a deadline
// that runs on a manual clock's advance at that moment finds nothing.
struct FirstAudioWatch {
  FirstAudioWatch(std::shared_ptr<RealtimeState> r, std::shared_ptr<shell::EventBus> e)
      : record(std::move(r)), events(std::move(e)) {}
  std::atomic<bool> read{false};
  const std::shared_ptr<RealtimeState> record;
  const std::shared_ptr<shell::EventBus> events;
};

// The deadline only warns: the read it races is left pending, so no byte is lost. The reader owns
// it, so it is called off when the reader ends.
std::unique_ptr<async::ScheduledCall> watch_first_audio(const SystemAudioEnv& env, const asio::any_io_executor& strand,
                                                        const std::shared_ptr<FirstAudioWatch>& watch) {
  return std::make_unique<async::ScheduledCall>(
      env.clock, strand, env.timings.first_audio_deadline, [weak = std::weak_ptr<FirstAudioWatch>(watch)] {
        auto w = weak.lock();
        if (!w || w->read.load()) return;
        warn(kNoSignalLine);
        if (!is_audio_check_record(*w->record)) w->events->emit(kSystemAudioNoSignalEvent());
      });
}

// Standard output ended or failed. An audio check is failed; a listen session that still runs is
// told and its socket closed. A capture that is no longer current leaves the record alone.
void report_system_audio_died(const Capture& c) {
  report_capture_failure(*c.record, c.generation, *c.env.events, kSystemAudioDiedEvent, kDiedLine);
}

enum class Step { go_on, end };

// One chunk of whole samples. The record's lock is released before any log line, event or send.
Step handle_chunk(const Capture& c, std::span<const std::uint8_t> bytes) {
  std::optional<WsSender> sender;
  {
    auto lock = c.record->lock();
    if (!lock) return Step::end;
    auto& r = **lock;
    // A newer capture owns the record: this one only winds down.
    if (r.capture_generation != c.generation) return Step::end;
    if (!r.active) {
      lock->unlock();
      warn(kInactiveLine);
      return Step::end;
    }
    if (r.paused) return Step::go_on;
    if (r.audio_check) {
      record_check_level(*r.audio_check, pcm16_level(bytes));
      r.last_audio_at = c.env.clock->steady_now();
      return Step::go_on;
    }
    if (!r.writer) {
      lock->unlock();
      warn(kNoSenderLine);
      return Step::go_on;
    }
    sender = r.writer;
    r.last_audio_at = c.env.clock->steady_now();
  }
  emit_mic_level(*c.env.events, pcm16_level(bytes));
  if (!sender->hand_over(append_message(bytes))) {
    warn(kSendFailedLine);
    return Step::end;
  }
  return Step::go_on;
}

// Reads the child's standard output until it ends. Runs on a strand shared with its first-audio deadline.
asio::awaitable<void> system_audio_reader(Capture c, platform::UniqueFd out_fd, std::shared_ptr<FirstAudioWatch> first,
                                          std::unique_ptr<async::ScheduledCall> deadline) {
  CaptureEndGuard guard(c.record, c.generation);
  auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor out(executor, out_fd.release());
  std::vector<std::uint8_t> buffer(kSystemAudioReadSize, 0);

  // A read may end inside a sample: its odd byte is kept at the front of the buffer and completed by
  // the next read, so every level and every append covers whole samples of the stream.
  std::size_t carried = 0;
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await out.async_read_some(asio::buffer(buffer.data() + carried, buffer.size() - carried),
                                                 asio::redirect_error(asio::use_awaitable, ec));
    if (deadline) {
      first->read.store(true);
      deadline.reset();
    }
    if (ec || n == 0) {
      report_system_audio_died(c);
      break;
    }
    std::size_t total = carried + n;
    std::size_t whole = total & ~std::size_t{1};
    if (whole == 0) {
      carried = total;
      continue;
    }
    Step step = handle_chunk(c, std::span<const std::uint8_t>(buffer.data(), whole));
    carried = total - whole;
    if (carried) buffer[0] = buffer[whole];
    if (step == Step::end) break;
  }
  log::info(kRealtimeLogTarget, "{}", kReaderEndLine);
}

// Logs what the child writes to its standard error, one line at a time; ends with the stream.
asio::awaitable<void> system_audio_stderr_logger(platform::UniqueFd err_fd) {
  auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor err(executor, err_fd.release());
  std::vector<char> buffer(kStderrReadSize, 0);
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await err.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || n == 0) break;
    for (const auto& line : stderr_lines(text::to_valid_utf8(std::string_view(buffer.data(), n))))
      log::info(kRealtimeLogTarget, "[audiotee] {}", line);
  }
}

void spawn_task(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  asio::co_spawn(executor, std::move(task), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      log::error(kRealtimeLogTarget, "audiotee: tâche arrêtée sur une erreur: {}", ex.what());
    } catch (...) {
    }
  });
}

}  // namespace

std::vector<std::string> stderr_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

Result<void> start_system_audio_capture(SystemAudioEnv env, std::shared_ptr<RealtimeState> record) {
  if (!env.resources) return fail("Impossible de localiser audiotee: " + env.resources.error().text);
  const auto path = *env.resources / kAudioteePath;
  std::vector<std::string> args(kAudioteeArguments.begin(), kAudioteeArguments.end());
  auto spawned = env.spawner->spawn(path.string(), args, {.pipe_stdout = true, .pipe_stderr = true});
  if (!spawned) return fail(fmt::format("Échec du lancement d'audiotee ({}): {}", path.string(), spawned.error()));
  // From here a failed start drops the child, which kills and reaps it.
  auto child = std::make_shared<AudioChild>(std::move(*spawned));
  auto out = child->process.take_stdout();
  if (!out) return fail("audiotee: pas de stdout");
  auto err = child->process.take_stderr();

  auto generation = VRIX_TRY(begin_capture(*record));
  std::shared_ptr<AudioChild> replaced;
  {
    auto lock = VRIX_TRY(record->lock());
    replaced = std::exchange(lock->audio_child, child);
  }
  // A child still stored from an earlier start is stopped outside the record's lock.
  replaced.reset();

  auto strand = asio::make_strand(env.executor);
  if (err) spawn_task(strand, system_audio_stderr_logger(std::move(err)));
  // The deadline counts from here, not from the reader's first step, so the time the reader takes
  // to be scheduled is not added to it.
  auto first = std::make_shared<FirstAudioWatch>(record, env.events);
  auto deadline = watch_first_audio(env, strand, first);
  spawn_task(strand, system_audio_reader(Capture{std::move(env), std::move(record), generation}, std::move(out),
                                         std::move(first), std::move(deadline)));
  return {};
}

SystemAudioEnv system_audio_env(shell::Application& app) {
  SystemAudioEnv env;
  env.resources = shell::resource_dir(app.environment());
  env.spawner = app.platform().spawner;
  env.executor = app.runtime().executor();
  env.events = std::shared_ptr<shell::EventBus>(std::shared_ptr<void>(), &app.events());
  env.clock = app.platform().clock;
  return env;
}

Result<void> start_system_audio_capture(shell::Application& app, std::shared_ptr<RealtimeState> record) {
  return start_system_audio_capture(system_audio_env(app), std::move(record));
}

}  // namespace vrix::realtime
