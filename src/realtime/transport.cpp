#include "realtime/transport.hpp"

#include <algorithm>

#include "account/service_api.hpp"
#include "base/async/clock_wait.hpp"
#include "base/async/event.hpp"
#include "base/log.hpp"
#include "realtime/session_requests.hpp"
#include "realtime/system_audio.hpp"
#include "shell/application.hpp"
#include "usage_outbox/outbox_rows.hpp"

namespace vrix::realtime {

namespace {

using Strand = websocket::Connection::Strand;

constexpr std::string_view kWriterChannelClosed = "writer_channel_closed";
constexpr std::string_view kWriterClosed = "writer_closed";
constexpr std::string_view kWriterSendFailed = "writer_send_failed";
constexpr std::string_view kWriterSendTimeout = "writer_send_timeout";
constexpr std::string_view kWriterTaskFailed = "writer_task_failed";
constexpr std::string_view kConnectionReplaced = "connection_replaced";
constexpr std::string_view kWriterUnavailable = "writer_unavailable";
constexpr std::string_view kHeartbeatTimeout = "heartbeat_timeout";
constexpr std::string_view kReaderEof = "reader_eof";
constexpr std::string_view kReaderClosed = "reader_closed";
constexpr std::string_view kReaderFailed = "reader_failed";

}  // namespace

// --- Writer ------------------------------------------------------------------------------------

struct WriterTask::Control {
  Control(const Strand& s, WsReceiver r) : strand(s), receiver(std::move(r)) {}

  // On the strand.
  void finish(std::optional<std::string> r) {
    finished = true;
    reason = std::move(r);
    if (done) std::exchange(done, nullptr)(reason);
  }

  Strand strand;
  // The writer awaits it; an abort closes it, which ends that wait.
  WsReceiver receiver;
  bool aborted = false;
  bool finished = false;
  std::optional<std::string> reason;
  std::function<void(std::optional<std::string>)> done;
};

namespace {

asio::awaitable<websocket::SendOutcome> send_one(websocket::Connection& connection, WsMessage message,
                                                 std::chrono::milliseconds limit) {
  switch (message.kind) {
    case WsMessage::Kind::text: co_return co_await connection.send_text(std::move(message.text), limit);
    case WsMessage::Kind::ping: co_return co_await connection.send_ping(std::move(message.text), limit);
    case WsMessage::Kind::close: co_return co_await connection.send_close(limit);
  }
  co_return websocket::SendOutcome::failed;
}

// Runs on the strand: the channel resumes it there, so it is the socket's only writer.
asio::awaitable<void> writer_loop(std::shared_ptr<WriterTask::Control> control,
                                  std::shared_ptr<websocket::Connection> connection, TransportTimings timings) {
  std::optional<std::string> reason;
  while (!control->aborted) {
    // What is already queued goes out without a suspension.
    auto message = control->receiver.try_recv();
    if (!message) {
      auto next = control->receiver.recv();
      message = co_await std::move(next);
    }
    if (!message) {
      if (!control->aborted) reason = std::string(kWriterChannelClosed);
      break;
    }
    if (control->aborted) break;
    const bool close = message->is_close();
    auto outcome = co_await send_one(*connection, std::move(*message), timings.send);
    if (outcome == websocket::SendOutcome::sent) {
      if (close) {
        reason = std::string(kWriterClosed);
        break;
      }
      continue;
    }
    reason = std::string(outcome == websocket::SendOutcome::timed_out ? kWriterSendTimeout : kWriterSendFailed);
    break;
  }
  // Later puts fail from here on: the writer is gone.
  control->receiver.close();
  control->finish(control->aborted && !reason ? std::nullopt : reason);
}

}  // namespace

std::shared_ptr<WriterTask> WriterTask::spawn(WsReceiver receiver, std::shared_ptr<websocket::Connection> connection,
                                              TransportTimings timings) {
  auto control = std::make_shared<Control>(connection->strand(), std::move(receiver));
  auto task = writer_loop(control, connection, timings);
  asio::co_spawn(connection->strand(), std::move(task), [control](std::exception_ptr error) {
    // A writer that failed inside has produced no reason.
    if (error && !control->finished) control->finish(std::nullopt);
  });
  return std::make_shared<WriterTask>(std::move(control));
}

void WriterTask::abort() {
  asio::dispatch(control_->strand, [c = control_] {
    c->aborted = true;
    c->receiver.close();
  });
}

void WriterTask::on_done(std::function<void(std::optional<std::string>)> done) {
  asio::dispatch(control_->strand, [c = control_, done = std::move(done)]() mutable {
    if (c->finished)
      done(c->reason);
    else
      c->done = std::move(done);
  });
}

// --- Reader ------------------------------------------------------------------------------------

namespace {

// The reader's companions on the strand: the heartbeat, a timer of its own that runs between reads
// (the read loop awaits the connection's read directly), and the first reason the connection ends
// for. The heartbeat or the writer's end stops the connection by dropping its socket, which ends the
// read in flight; the loop then ends with the reason they recorded.
struct ReaderLink : std::enable_shared_from_this<ReaderLink> {
  ReaderLink(const Strand& s, const ReaderContext& ctx, std::weak_ptr<websocket::Connection> c, TransportTimings t)
      : strand(s), state(ctx.state), own(ctx.own), connection(std::move(c)), timings(t) {}

  void start_heartbeat() {
    // Tick deadlines step from the first one, so ticks missed while the strand was busy come at once.
    next_tick = state->clock().steady_now() + timings.heartbeat;
    schedule_tick();
  }

  void schedule_tick() {
    const auto left = std::max(next_tick - state->clock().steady_now(), Clock::SteadyTime::duration::zero());
    // On a manual clock the call runs on the thread that advances it (within a constructor, when it
    // is already due): it goes through the strand, once per period.
    tick.emplace(state->shared_clock(), strand, left, [weak = weak_from_this(), strand = strand] {
      asio::post(strand, [weak] {
        if (auto link = weak.lock()) link->on_tick();
      });
    });
  }

  void on_tick() {
    if (!stop_reason.empty()) return;
    bool current = false;
    if (auto lock = state->lock()) current = is_current_session(**lock, own);
    const auto now = state->clock().steady_now();
    if (!current) return stop(kConnectionReplaced);
    if (!pending_ping) {
      pending_ping = now;
      if (!own.send(WsMessage::ping(std::string(kHeartbeatPayload)))) return stop(kWriterUnavailable);
    } else if (now - *pending_ping >= timings.ping_limit) {
      return stop(kHeartbeatTimeout);
    }
    next_tick += timings.heartbeat;
    schedule_tick();
  }

  void on_writer_done(std::optional<std::string> reason) {
    writer_done = true;
    stop(reason.value_or(std::string(kWriterTaskFailed)));
    writer_ended.raise();
  }

  // The first reason holds; later ones find the connection already going.
  void stop(std::string_view reason) {
    if (!stop_reason.empty()) return;
    stop_reason = reason;
    tick.reset();
    if (auto c = connection.lock()) c->drop();
  }

  Strand strand;
  std::shared_ptr<RealtimeState> state;
  WsSender own;
  std::weak_ptr<websocket::Connection> connection;
  TransportTimings timings;
  std::optional<async::ScheduledCall> tick;
  Clock::SteadyTime next_tick{};
  std::optional<Clock::SteadyTime> pending_ping;
  std::string stop_reason;
  bool writer_done = false;
  async::Event writer_ended;
};

// The end step: only a connection that is still the session's tears the session down.
void end_connection(ReaderContext& ctx, std::string_view reason) {
  std::shared_ptr<AudioChild> child;
  std::optional<std::string> reservation;
  std::uint64_t tokens = 0;
  {
    auto lock = ctx.state->lock();
    if (!lock) return;
    auto& r = **lock;
    if (!is_current_session(r, ctx.own)) return;
    record_session_interruption(r, ctx.app->events(), ctx.state->clock(), "disconnected");
    r.active = false;
    r.paused = false;
    r.answer_streaming = false;
    r.response_requested = false;
    close_session_requests(r);
    r.writer.reset();
    const bool capture_failed = r.audio_capture_failed;
    child = std::exchange(r.audio_child, nullptr);
    reservation = std::exchange(r.usage_reservation, std::nullopt);
    tokens = r.session_tokens_used;
    log::warn(kTransportLogTarget, "[realtime][transport] disconnected reason={}", reason);
    emit_session_requests(r, ctx.app->events());
    if (!capture_failed) ctx.app->events().emit(kTransportInterruptedEvent());
    ctx.app->events().emit(kDisconnectedEvent());
  }
  if (child) reap_audio_child(*ctx.app, std::move(child));
  if (reservation) {
    auto outbox = usage_outbox::usage_outbox_state(*ctx.app);
    auto recorded =
        usage_outbox::record_usage_total(*outbox, account::api_base_url(ctx.app->environment()), *reservation, tokens);
    if (!recorded) log::error(kTransportLogTarget, "[realtime][usage] local_record_failed: {}", recorded.error());
  }
}

asio::awaitable<void> reader_loop(ReaderContext ctx, std::shared_ptr<websocket::Connection> connection,
                                  std::shared_ptr<WriterTask> writer, TransportTimings timings, ServerEventDispatch dispatch) {
  auto link = std::make_shared<ReaderLink>(connection->strand(), ctx, connection, timings);
  std::weak_ptr<ReaderLink> weak = link;
  connection->on_pong([weak](std::string_view payload) {
    auto l = weak.lock();
    if (l && payload == kHeartbeatPayload) l->pending_ping.reset();
  });
  writer->on_done([weak](std::optional<std::string> reason) {
    if (auto l = weak.lock()) l->on_writer_done(std::move(reason));
  });
  link->start_heartbeat();

  for (;;) {
    auto frame = co_await connection->read();
    // The heartbeat or the writer stopped the connection while the read was in flight.
    if (!link->stop_reason.empty()) break;
    if (frame.kind == websocket::FrameKind::text) {
      co_await dispatch(ctx, std::move(frame.payload));
      continue;
    }
    if (frame.kind == websocket::FrameKind::binary) continue;
    // Once our own Close has gone out, the read ends with the handshake (Beast aborts it when the
    // Close completes): the writer's end, which comes next, is the connection's.
    if (connection->close_sent()) {
      if (!link->writer_done) co_await link->writer_ended.wait();
      break;
    }
    link->stop(frame.kind == websocket::FrameKind::close          ? kReaderClosed
               : frame.kind == websocket::FrameKind::end_of_stream ? kReaderEof
                                                                   : kReaderFailed);
    break;
  }
  const std::string reason = link->stop_reason;
  link->tick.reset();
  writer->abort();
  end_connection(ctx, reason);
  // Nothing reads or writes this connection any more; a read still pending ends with the socket.
  connection->drop();
}

}  // namespace

void spawn_realtime_reader(ReaderContext ctx, std::shared_ptr<websocket::Connection> connection,
                           std::shared_ptr<WriterTask> writer, TransportTimings timings, ServerEventDispatch dispatch) {
  auto strand = connection->strand();
  auto task = reader_loop(std::move(ctx), std::move(connection), std::move(writer), timings, std::move(dispatch));
  asio::co_spawn(strand, std::move(task), asio::detached);
}

void reap_audio_child(shell::Application& app, std::shared_ptr<AudioChild> child) {
  if (!child) return;
  child->process.kill();
  asio::post(app.runtime().blocking_pool(), [child = std::move(child)]() mutable {
    child->process.wait();
    child.reset();
  });
}

TransportTimings transport_timings(shell::Application& app) {
  return app.tuning().get<TransportTimings>();
}

}  // namespace vrix::realtime
