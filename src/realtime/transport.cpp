#include "realtime/transport.hpp"

#include <random>

#include "account/service_api.hpp"
#include "base/log.hpp"
#include "realtime/session_requests.hpp"
#include "realtime/system_audio.hpp"
#include "shell/application.hpp"
#include "usage_outbox/outbox_rows.hpp"

namespace vrix::realtime {

namespace {

using Strand = websocket::Connection::Strand;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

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

// What the reader's three waits report; only touched on the strand.
struct ReaderWaits {
  explicit ReaderWaits(const Strand& s) : wake(s, asio::steady_timer::time_point::max()), tick(s) {}
  asio::steady_timer wake;
  asio::steady_timer tick;
  bool writer_done = false;
  std::optional<std::string> writer_reason;
  bool tick_due = false;
  bool frame_ready = false;
  websocket::Frame frame;
  std::optional<SteadyClock::time_point> pending_ping;
};

asio::awaitable<void> read_one(std::shared_ptr<ReaderWaits> waits, std::shared_ptr<websocket::Connection> connection) {
  auto frame = co_await connection->read();
  waits->frame = std::move(frame);
  waits->frame_ready = true;
  waits->wake.cancel();
}

void start_read(const std::shared_ptr<ReaderWaits>& waits, const std::shared_ptr<websocket::Connection>& connection) {
  asio::co_spawn(connection->strand(), read_one(waits, connection), asio::detached);
}

void arm_tick(const std::shared_ptr<ReaderWaits>& waits, SteadyClock::time_point at) {
  waits->tick.expires_at(at);
  waits->tick.async_wait([waits](error_code ec) {
    if (ec) return;
    waits->tick_due = true;
    waits->wake.cancel();
  });
}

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
    if (!capture_failed) ctx.app->events().emit(kTransportInterruptedEvent, json::Text::null());
    ctx.app->events().emit(kDisconnectedEvent, json::Text::null());
  }
  if (child) reap_audio_child(*ctx.app, std::move(child));
  if (reservation) {
    auto outbox = usage_outbox::usage_outbox_state(*ctx.app);
    auto recorded = outbox ? usage_outbox::record_usage_total(*outbox, account::api_base_url(ctx.app->environment()), *reservation, tokens)
                           : Result<void>(fail("the usage outbox is not registered"));
    if (!recorded) log::error(kTransportLogTarget, "[realtime][usage] local_record_failed: {}", recorded.error());
  }
}

asio::awaitable<void> reader_loop(ReaderContext ctx, std::shared_ptr<websocket::Connection> connection,
                                  std::shared_ptr<WriterTask> writer, TransportTimings timings, ServerEventDispatch dispatch) {
  auto waits = std::make_shared<ReaderWaits>(connection->strand());
  connection->on_pong([waits](std::string_view payload) {
    if (payload == kHeartbeatPayload) waits->pending_ping.reset();
  });
  writer->on_done([waits](std::optional<std::string> reason) {
    waits->writer_done = true;
    waits->writer_reason = std::move(reason);
    waits->wake.cancel();
  });
  // Tick deadlines step from the first one, so ticks missed while the reader was busy come at once.
  auto next_tick = SteadyClock::now() + timings.heartbeat;
  arm_tick(waits, next_tick);
  start_read(waits, connection);

  std::minstd_rand rng(std::random_device{}());
  std::string reason;
  while (reason.empty()) {
    const bool ready[3] = {waits->writer_done, waits->tick_due, waits->frame_ready};
    if (!ready[0] && !ready[1] && !ready[2]) {
      error_code ec;
      waits->wake.expires_at(asio::steady_timer::time_point::max());
      co_await waits->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    // A fair choice among the ready waits: start from a random one.
    const auto first = static_cast<int>(rng() % 3);
    int branch = 0;
    for (int i = 0; i < 3; ++i) {
      branch = (first + i) % 3;
      if (ready[branch]) break;
    }
    if (branch == 0) {
      reason = waits->writer_reason.value_or(std::string(kWriterTaskFailed));
    } else if (branch == 1) {
      waits->tick_due = false;
      bool current = false;
      if (auto lock = ctx.state->lock()) current = is_current_session(**lock, ctx.own);
      if (!current) {
        reason = kConnectionReplaced;
      } else if (!waits->pending_ping) {
        waits->pending_ping = SteadyClock::now();
        if (!ctx.own.send(WsMessage::ping(std::string(kHeartbeatPayload)))) reason = kWriterUnavailable;
      } else if (SteadyClock::now() - *waits->pending_ping >= timings.ping_limit) {
        reason = kHeartbeatTimeout;
      }
      next_tick += timings.heartbeat;
      if (reason.empty()) arm_tick(waits, next_tick);
    } else {
      waits->frame_ready = false;
      auto frame = std::move(waits->frame);
      switch (frame.kind) {
        case websocket::FrameKind::text:
        {
          auto handling = dispatch(ctx, std::move(frame.payload));
          co_await std::move(handling);
        }
          start_read(waits, connection);
          break;
        case websocket::FrameKind::binary: start_read(waits, connection); break;
        case websocket::FrameKind::close:
        case websocket::FrameKind::end_of_stream:
        case websocket::FrameKind::failed:
          // Once our own Close has gone out, the read ends with the handshake (Beast aborts it when
          // the Close completes): the writer's end, which comes next, is the connection's.
          if (connection->close_sent()) break;
          reason = frame.kind == websocket::FrameKind::close          ? kReaderClosed
                   : frame.kind == websocket::FrameKind::end_of_stream ? kReaderEof
                                                                       : kReaderFailed;
          break;
      }
    }
  }
  waits->tick.cancel();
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
  auto t = app.state().get<TransportTimings>();
  return t ? *t : TransportTimings{};
}

}  // namespace vrix::realtime
