/*
 * Records from a PulseAudio server by wrapping its asynchronous API in blocking calls. Each query
 * opens a connection of its own, takes the loop's lock, starts an operation and sleeps until a
 * callback sets a flag and signals the loop, or until the time limit passes. A recording stream
 * instead keeps its connection for as long as it lives: it is connected paused, `start` lets the
 * data flow, and samples then go from the loop's thread straight to the data callback. Failures up
 * to that point are returned as results; later ones go to the error callback, at most once per
 * stream.
 */
#include "audio/pulse_audio_input.hpp"

#include <pulse/pulseaudio.h>

#include <functional>
#include <string>

namespace vrix::platform::audio {

namespace {

// A connection to the server on a threaded main loop of its own. Every PulseAudio call below runs
// with the loop's lock held; callbacks run on the loop's thread with the same lock held.
struct Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;
  // Set only once the loop's thread has started. `connect` can fail earlier, with a loop but no
  // thread, and the destructor then has nothing to lock out or join.
  bool running = false;
  std::chrono::milliseconds timeout{};

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Undoes a connection at whatever stage `connect` left it. The state callback goes first, so
  // that disconnecting does not call it. The caller must not hold the lock: stopping joins the
  // loop's thread, which may be waiting for that lock.
  ~Connection() {
    if (!loop) return;
    if (running) pa_threaded_mainloop_lock(loop);
    if (ctx) {
      pa_context_set_state_callback(ctx, nullptr, nullptr);
      pa_context_disconnect(ctx);
      pa_context_unref(ctx);
    }
    if (running) {
      pa_threaded_mainloop_unlock(loop);
      // Joins the loop's thread: no callback of this connection runs after this.
      pa_threaded_mainloop_stop(loop);
    }
    pa_threaded_mainloop_free(loop);
  }

  std::string last_error() const { return pa_strerror(pa_context_errno(ctx)); }

  // With the lock held: waits until `done` answers true or the time limit passes.
  bool wait(const std::function<bool()>& done) {
    struct Timer {
      pa_threaded_mainloop* loop;
      bool expired = false;
    } timer{loop};
    // The limit is turned from milliseconds into microseconds: 5 seconds are 5000 * 1000 =
    // 5000000. The callback must also signal, since the flag alone would not wake the waiter.
    // `pa_threaded_mainloop_wait` gives up the lock while it sleeps, which lets callbacks run, and
    // any signal ends it, so the condition is tested again each time.
    pa_time_event* event = pa_context_rttime_new(
        ctx, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * 1000,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
          auto* t = static_cast<Timer*>(user);
          t->expired = true;
          pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    while (!done() && !timer.expired) pa_threaded_mainloop_wait(loop);
    // The event points at `timer` on this stack frame, so it has to be gone before the function
    // returns.
    if (event) pa_threaded_mainloop_get_api(loop)->time_free(event);
    // Asked once more, so an answer that arrives together with the expiry still counts as success.
    return done();
  }
};

// Holds the loop's lock for a scope. It stores the loop pointer and not the Connection, so that
// `connect` can move its unique_ptr into the result before the lock is released.
class Locked {
 public:
  explicit Locked(Connection& c) : loop_(c.loop) { pa_threaded_mainloop_lock(loop_); }
  ~Locked() { pa_threaded_mainloop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Wakes `wait` when the context changes state. `connect_record` later replaces it with the
// stream's own handler, which signals as well.
void signal_loop(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

// Returns a ready connection; on failure the unique_ptr cleans up whatever was built. `refused` is
// written only when the context settles in a state other than ready, so the caller must initialise
// it.
Result<std::unique_ptr<Connection>> connect(std::chrono::milliseconds timeout, bool* refused = nullptr) {
  auto c = std::make_unique<Connection>();
  c->timeout = timeout;
  c->loop = pa_threaded_mainloop_new();
  if (!c->loop) return fail("PulseAudio: cannot create a main loop");
  c->ctx = pa_context_new(pa_threaded_mainloop_get_api(c->loop), "Vrix");
  if (!c->ctx) return fail("PulseAudio: cannot create a context");
  // Installed before connecting and before the thread starts, so no state change is missed.
  pa_context_set_state_callback(c->ctx, signal_loop, c->loop);
  // PA_CONTEXT_NOAUTOSPAWN makes this fail when no server is running instead of launching one.
  if (pa_context_connect(c->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail("PulseAudio: connection failed: " + c->last_error());
  if (pa_threaded_mainloop_start(c->loop) < 0) return fail("PulseAudio: cannot start the main loop");
  c->running = true;
  // Declared after `c`, so a failing return releases the lock before the Connection is destroyed
  // and stops its loop.
  Locked lock(*c);
  // A failed or terminated state also ends the wait, so a refusal is known at once and not only at
  // the time limit.
  bool settled = c->wait([&] {
    auto s = pa_context_get_state(c->ctx);
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  });
  if (!settled) return fail("PulseAudio: the server did not answer in time");
  if (pa_context_get_state(c->ctx) != PA_CONTEXT_READY) {
    if (refused) *refused = pa_context_errno(c->ctx) == PA_ERR_ACCESS;
    return fail("PulseAudio: connection failed: " + c->last_error());
  }
  return c;
}

// Runs one introspection operation and waits for its end; cancels it on timeout so that its
// callback never sees the caller's data again.
bool run_operation(Connection& c, pa_operation* op, const bool& done) {
  // Null means that the request could not be issued. Callers hold the lock from before the
  // operation is created until this returns, so the callback cannot run before the wait begins.
  if (!op) return false;
  // `done` refers to the flag in the caller's data that the callback sets; a copy would stay
  // false.
  bool ok = c.wait([&] { return done; });
  if (!ok) pa_operation_cancel(op);
  pa_operation_unref(op);
  return ok;
}

struct SourceQuery {
  pa_threaded_mainloop* loop = nullptr;
  bool done = false;
  bool found = false;
  pa_sample_spec spec{};
};

// The callback runs once with the source and once more with a nonzero `eol` to end the list. For
// an unknown name only the ending call comes, with a negative `eol`, so `found` stays false and
// the error names the source.
Result<SourceQuery> query_source(Connection& c, const std::string& name) {
  SourceQuery q;
  q.loop = c.loop;
  Locked lock(c);
  auto* op = pa_context_get_source_info_by_name(
      c.ctx, name.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* query = static_cast<SourceQuery*>(user);
        if (info) {
          query->found = true;
          // Copied, because `info` is valid only during the callback.
          query->spec = info->sample_spec;
        }
        if (eol != 0) {
          query->done = true;
          pa_threaded_mainloop_signal(query->loop, 0);
        }
      },
      &q);
  if (!run_operation(c, op, q.done)) return fail("PulseAudio: the source query did not complete");
  if (!q.found) return fail("PulseAudio: no source named \"" + name + "\"");
  return q;
}

class PulseStream final : public InputStream {
 public:
  PulseStream(std::unique_ptr<Connection> c, DataCallback on_data, ErrorCallback on_error)
      : conn_(std::move(c)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

  // Taking the lock waits for a running callback to finish, and removing the handlers under it
  // keeps new ones from reaching this object. The stream must not be destroyed from its own
  // callbacks, since the loop's thread may neither take this lock nor join itself.
  ~PulseStream() override {
    {
      Locked lock(*conn_);
      closing_ = true;
      pa_context_set_state_callback(conn_->ctx, nullptr, nullptr);
      if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
      }
    }
    // Outside the locked scope, because the connection's destructor takes the lock itself and then
    // joins the thread.
    conn_.reset();
  }

  // Connects the stream but leaves it paused. On failure `stream_` may already be set; the
  // destructor releases it.
  Result<void> connect_record(const std::string& source, std::uint32_t rate, std::uint16_t channels) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, static_cast<std::uint8_t>(channels)};
    if (!pa_sample_spec_valid(&spec)) return fail("PulseAudio: unsupported stream format");
    Locked lock(*conn_);
    stream_ = pa_stream_new(conn_->ctx, "Microphone", &spec, nullptr);
    if (!stream_) return fail("PulseAudio: cannot create the stream: " + conn_->last_error());
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    // Takes over from `signal_loop`, so that losing the server during a recording is reported too.
    pa_context_set_state_callback(conn_->ctx, &PulseStream::on_context_state, this);
    // About 10 ms per delivery, as a device's default buffer would give.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // At 48000 Hz with two channels of 4-byte floats, 10 ms is 480 * 2 * 4 = 3840 bytes.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
    // Started corked so that nothing arrives before `start`; not moved to another source when this
    // one goes away, so that a lost device is reported as such.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
      return fail("PulseAudio: cannot connect the stream: " + conn_->last_error());
    bool settled = conn_->wait([&] {
      auto s = pa_stream_get_state(stream_);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!settled) return fail("PulseAudio: the stream did not become ready in time");
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      return fail("PulseAudio: the stream was refused: " + conn_->last_error());
    // From here on a bad state goes to the error callback. Before this, the same state change only
    // wakes the wait above, and the failure is returned.
    ready_ = true;
    return {};
  }

  // Uncorks the stream and waits for the server's confirmation. It needs a successful
  // `connect_record` first, as it uses `stream_` directly. Data may reach the callback before this
  // returns.
  Result<void> start() override {
    struct Cork {
      pa_threaded_mainloop* loop;
      bool done = false;
      bool ok = false;
    } cork{conn_->loop};
    Locked lock(*conn_);
    auto* op = pa_stream_cork(
        stream_, 0,
        [](pa_stream*, int success, void* user) {
          auto* c = static_cast<Cork*>(user);
          c->ok = success != 0;
          c->done = true;
          pa_threaded_mainloop_signal(c->loop, 0);
        },
        &cork);
    if (!run_operation(*conn_, op, cork.done)) return fail("PulseAudio: the stream did not start in time");
    if (!cork.ok) return fail("PulseAudio: cannot start the stream: " + conn_->last_error());
    return {};
  }

 private:
  // Losing the server can change the state of both the context and the stream; `reported_` lets
  // only the first of them through.
  void report(const std::string& text) {
    if (closing_ || reported_) return;
    reported_ = true;
    if (on_error_) on_error_(text);
  }

  static void on_context_state(pa_context* ctx, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    pa_threaded_mainloop_signal(self->conn_->loop, 0);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) && self->ready_)
      self->report(std::string("connexion au serveur son perdue: ") + pa_strerror(pa_context_errno(ctx)));
  }

  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    pa_threaded_mainloop_signal(self->conn_->loop, 0);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)) && self->ready_)
      self->report(std::string("flux interrompu: ") + self->conn_->last_error());
  }

  // Empties everything queued, since one call may cover several fragments. The span points into
  // PulseAudio's buffer and is valid only until the drop, so the data callback must copy what it
  // keeps. It runs with the loop's lock held, and a slow one holds up the whole connection.
  static void on_read(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // With zero bytes the queue is empty and nothing may be dropped. A hole has a size but no
      // data, so it does reach the drop below.
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (data absent) carries no samples; it is skipped.
      if (data && self->on_data_)
        self->on_data_(std::span<const float>(static_cast<const float*>(data), bytes / sizeof(float)));
      pa_stream_drop(s);
    }
  }

  std::unique_ptr<Connection> conn_;
  pa_stream* stream_ = nullptr;
  DataCallback on_data_;
  ErrorCallback on_error_;
  // These flags are read and written only with the loop's lock held.
  bool ready_ = false;
  bool closing_ = false;
  bool reported_ = false;
};

}  // namespace

PulseAudioInput::PulseAudioInput(std::chrono::milliseconds connect_timeout) : timeout_(connect_timeout) {}

// The first connection serves only to tell a refusal from other failures and is closed before the
// device query opens its own. A timeout or a missing server counts as absent.
InputAccess PulseAudioInput::input_access() {
  bool refused = false;
  if (auto c = connect(timeout_, &refused); !c) return refused ? InputAccess::refused : InputAccess::absent;
  return default_input_device() ? InputAccess::available : InputAccess::absent;
}

Result<InputDevice> PulseAudioInput::default_input_device() {
  auto c = VRIX_TRY(connect(timeout_));
  struct Info {
    pa_threaded_mainloop* loop;
    bool done = false;
    std::string source;
  } info{c->loop};
  {
    // The scope ends before `query_source`, which takes the lock itself.
    Locked lock(*c);
    auto* op = pa_context_get_server_info(
        c->ctx,
        [](pa_context*, const pa_server_info* i, void* user) {
          auto* state = static_cast<Info*>(user);
          // On an error `i` is null: the name stays empty but `done` is still set, so the caller
          // gets an answer without waiting for the time limit.
          if (i && i->default_source_name) state->source = i->default_source_name;
          state->done = true;
          pa_threaded_mainloop_signal(state->loop, 0);
        },
        &info);
    if (!run_operation(*c, op, info.done)) return fail("PulseAudio: the server information did not arrive");
  }
  if (info.source.empty()) return fail("PulseAudio: no default source");
  // The server can name a default source that does not exist, so the name is looked up before it
  // is returned.
  VRIX_TRY(query_source(*c, info.source));
  return InputDevice{info.source};
}

Result<InputConfig> PulseAudioInput::default_input_config(const InputDevice& device) {
  auto c = VRIX_TRY(connect(timeout_));
  auto q = VRIX_TRY(query_source(*c, device.name));
  // The server converts any native format to float for the stream; the rate and channel count are
  // the source's own.
  return InputConfig{q.spec.rate, q.spec.channels, SampleFormat::f32};
}

Result<std::unique_ptr<InputStream>> PulseAudioInput::build_input_stream(const InputDevice& device,
                                                                         std::uint32_t sample_rate,
                                                                         std::uint16_t channels, DataCallback on_data,
                                                                         ErrorCallback on_error) {
  // The stream takes over this connection. If `connect_record` fails, destroying the stream closes
  // both.
  auto c = VRIX_TRY(connect(timeout_));
  auto stream = std::make_unique<PulseStream>(std::move(c), std::move(on_data), std::move(on_error));
  VRIX_TRY(stream->connect_record(device.name, sample_rate, channels));
  return std::unique_ptr<InputStream>(std::move(stream));
}

}  // namespace vrix::platform::audio
