#pragma once
// The WebSocket client of the realtime connection: Boost.Beast over TLS (asio::ssl on a TCP stream).
//
// Trust is always checked: the peer's certificate must chain to the system's trust store, or, when a
// CA file is given, to that PEM file only; and it must name the host (a DNS name or an IP address).
// The upgrade request carries Beast's own upgrade headers plus one Authorization header, nothing else.
//
// Threads: every operation of a `Connection` runs on its strand; call them from a coroutine that
// runs on `strand()`. At most one read and one send may be in flight at a time (the reader and the
// writer of the realtime transport); pongs are seen through the pong handler while a read is in flight.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/async/asio.hpp"
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "base/result.hpp"

namespace vrix::websocket {

// The one text for an Authorization value the header syntax does not allow.
inline constexpr std::string_view kInvalidHeaderValue = "failed to parse header value";

// True when every byte is a horizontal tab or printable ASCII (0x20 to 0x7E).
bool is_valid_header_value(std::string_view value);

// A "wss://host[:port]" origin: no user, no path, no query, no fragment.
struct Origin {
  std::string host;  // without the brackets of an IPv6 address
  std::string port;  // "443" when the origin names none
  bool host_is_ip = false;
  // The Host header's value: the host, with the port when it is not 443.
  std::string authority() const;
};

// The origin, or a description of what is wrong with it.
Result<Origin> parse_wss_origin(std::string_view text);

struct ConnectOptions {
  // The whole Authorization header value ("Bearer …"); checked before anything is connected.
  std::string authorization;
  // Trust only the certificates of this PEM file instead of the system's store.
  std::optional<std::filesystem::path> ca_file;
  // One limit over resolving, TCP, TLS and the upgrade.
  std::optional<std::chrono::milliseconds> limit;
};

// The size of the buffer a masked frame is written through. At Beast's 4 KiB an audio chunk's frame
// (about 6.5 KiB) took two TLS records and two socket writes.
inline constexpr std::size_t kWriteBufferBytes = 64 * 1024;

enum class FrameKind { text, binary, close, end_of_stream, failed };

struct Frame {
  FrameKind kind = FrameKind::failed;
  // The message of a text or binary frame; the description of a failure.
  std::string payload;
};

enum class SendOutcome { sent, failed, timed_out };

class Connection {
 public:
  // A strand of an io_context's executor: Beast's operations track work on it the older way.
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  struct Impl;

  explicit Connection(std::shared_ptr<Impl> impl);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const Strand& strand() const;

  // The next message or what ended the stream. A Close from the peer gives `close`.
  boost::asio::awaitable<Frame> read();

  // One text frame, one ping with `payload`, or a Close without code or reason (which completes
  // once the closing handshake has). `deadline` bounds this one send: when it passes first, the send
  // is given up (it may still finish or fail later, harmlessly) and the answer is `timed_out`.
  boost::asio::awaitable<SendOutcome> send_text(std::string text, std::chrono::milliseconds deadline);
  boost::asio::awaitable<SendOutcome> send_ping(std::string payload, std::chrono::milliseconds deadline);
  boost::asio::awaitable<SendOutcome> send_close(std::chrono::milliseconds deadline);

  // Whether a Close of ours has gone out (or is going): from then on the read in flight ends with
  // whatever the closing handshake gives it, and that end is ours. On the strand.
  bool close_sent() const;

  // Called on the strand with the payload of every Pong that arrives while a read is in flight.
  void on_pong(std::function<void(std::string_view)> handler);

  // Drops the TCP connection without a Close frame; pending operations end with an error. Safe from
  // any thread.
  void drop();

 private:
  std::shared_ptr<Impl> impl_;
};

// Connects to `origin` + `target` ("/v1/realtime?…"). Fails with kInvalidHeaderValue before any
// network work when the Authorization value is not a valid header value, otherwise with the
// description of the step that failed ("tcp connect: …", "tls handshake: …", "upgrade: …", or the
// time limit). The connection's strand is made on `io`.
boost::asio::awaitable<Result<std::shared_ptr<Connection>>> connect(boost::asio::io_context& io,
                                                                    Origin origin, std::string target,
                                                                    ConnectOptions options);

}  // namespace vrix::websocket
