#pragma once
// The listen session's traffic over its one WebSocket: a writer task that drains the writer channel
// into the socket (each send bounded on its own), a reader loop that reads the socket, keeps the
// heartbeat, hands each text frame to the server-event dispatcher and watches the writer, and the
// end step that tears a still-current session down when its connection ends.
//
// Threads: the writer and the reader run on the connection's strand (one at a time); they take
// `RealtimeState` only for short sections and never across a wait. Events are emitted under that
// lock, as everywhere in the session.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/websocket.hpp"
#include "page_events.hpp"
#include "realtime/realtime_state.hpp"
#include "base/async/asio.hpp"

namespace vrix::shell {
class Application;
}

namespace vrix::realtime {

// The heartbeat's payload, 18 bytes; only a Pong with exactly these bytes answers it.
inline constexpr std::string_view kHeartbeatPayload = "vrix-listen-health";
inline constexpr std::string_view kTransportLogTarget = "app_lib::realtime::transport";

inline constexpr PageEvent<> kConnectedEvent{"realtime:connected"};
inline constexpr PageEvent<> kDisconnectedEvent{"realtime:disconnected"};
inline constexpr PageEvent<> kTransportInterruptedEvent{"realtime:transport-interrupted"};

// The transport's periods. The defaults are the program's; a test registers its own record in the
// state registry to shorten them.
struct TransportTimings {
  std::chrono::milliseconds heartbeat{10'000};
  // A Ping unanswered this long ends the connection at the next tick.
  std::chrono::milliseconds ping_limit{20'000};
  // One send, its flush included.
  std::chrono::milliseconds send{10'000};
};

// What the reader hands to the server-event dispatcher with every text frame.
struct ReaderContext {
  std::shared_ptr<shell::Application> app;
  std::shared_ptr<RealtimeState> state;
  // This connection's sender: its identity tells whether the connection is still the session's.
  WsSender own;
  // The instructions the session started with.
  std::string instructions;
};

// Applies one server event. The reader awaits it before it reads the next frame, so the events of
// one connection are applied one at a time, in arrival order.
using ServerEventDispatch = std::function<asio::awaitable<void>(ReaderContext&, std::string)>;

// The session's dispatcher of server events (defined with the event handlers).
asio::awaitable<void> dispatch_server_event(ReaderContext& ctx, std::string text);

// The running writer task of one connection.
class WriterTask {
 public:
  struct Control;
  // Starts the writer on the connection's strand with the receiving end of the writer channel.
  static std::shared_ptr<WriterTask> spawn(WsReceiver receiver, std::shared_ptr<websocket::Connection> connection,
                                           TransportTimings timings);
  explicit WriterTask(std::shared_ptr<Control> control) : control_(std::move(control)) {}

  // Ends the writer at its next wait (harmless once it has ended).
  void abort();
  // Called on the strand once with the writer's end reason, or none when it ended abnormally.
  void on_done(std::function<void(std::optional<std::string>)> done);

 private:
  std::shared_ptr<Control> control_;
};

// Starts the reader loop on the connection's strand.
void spawn_realtime_reader(ReaderContext ctx, std::shared_ptr<websocket::Connection> connection,
                           std::shared_ptr<WriterTask> writer, TransportTimings timings,
                           ServerEventDispatch dispatch = dispatch_server_event);

// Kills a system-audio child and reaps it on the blocking pool, so that it never stays a zombie and
// never blocks a runtime worker.
void reap_audio_child(shell::Application& app, std::shared_ptr<AudioChild> child);

// The timings registered in the state registry, or the defaults.
TransportTimings transport_timings(shell::Application& app);

}  // namespace vrix::realtime
