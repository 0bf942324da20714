#include "base/websocket.hpp"

#include <algorithm>
#include <cctype>
#include <variant>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "base/http.hpp"

namespace vrix::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using WsStream = beast::websocket::stream<ssl::stream<beast::tcp_stream>>;

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

std::string Origin::authority() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port == "443" ? h : h + ":" + port;
}

Result<Origin> parse_wss_origin(std::string_view text) {
  constexpr std::string_view scheme = "wss://";
  auto bad = [&](std::string_view why) { return fail(fmt::format("not a wss origin ({})", why)); };
  if (text.size() < scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), text.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
    return bad("the scheme must be wss");
  std::string_view rest = text.substr(scheme.size());
  if (rest.find_first_of("/?#@ \t\r\n") != std::string_view::npos) return bad("only a host and a port may follow the scheme");
  Origin o;
  std::string_view port;
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return bad("unclosed IPv6 address");
    o.host = std::string(rest.substr(1, close - 1));
    rest = rest.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return bad("unexpected text after the host");
      port = rest.substr(1);
      if (port.empty()) return bad("empty port");
    }
  } else {
    auto colon = rest.find(':');
    o.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return bad("empty port");
    }
  }
  if (o.host.empty()) return bad("no host");
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoul(std::string(port)) == 0 || std::stoul(std::string(port)) > 65535)
      return bad("the port must be a number from 1 to 65535");
    o.port = std::string(port);
  } else {
    o.port = "443";
  }
  error_code ec;
  asio::ip::make_address(o.host, ec);
  o.host_is_ip = !ec;
  return o;
}

struct Connection::Impl : std::enable_shared_from_this<Impl> {
  Impl(Strand s, ssl::context c) : strand(std::move(s)), tls(std::move(c)), ws(strand, tls) {}

  Strand strand;
  ssl::context tls;
  WsStream ws;
  beast::flat_buffer buffer;
  std::function<void(std::string_view)> pong;
  bool close_sent = false;  // on the strand

  // The deadline of the send in flight, watched by one timer for the whole connection: a timer of
  // its own for every frame would cost a timer-queue update and a cancelled wait per audio chunk.
  // The timer wakes at most once per deadline and re-arms itself for a send that started later.
  // All on the strand.
  asio::steady_timer send_watch{strand};
  bool send_watch_armed = false;
  std::optional<std::chrono::steady_clock::time_point> send_deadline;
  std::function<void()> on_send_timeout;

  void watch_send(std::chrono::milliseconds limit, std::function<void()> timeout) {
    send_deadline = std::chrono::steady_clock::now() + limit;
    on_send_timeout = std::move(timeout);
    if (!send_watch_armed) arm_send_watch();
  }
  void send_ended() {
    send_deadline.reset();
    on_send_timeout = nullptr;
  }
  void arm_send_watch() {
    send_watch_armed = true;
    send_watch.expires_at(*send_deadline);
    send_watch.async_wait(asio::bind_executor(strand, [weak = weak_from_this()](error_code ec) {
      auto self = weak.lock();
      if (!self) return;
      self->send_watch_armed = false;
      if (ec || !self->send_deadline) return;
      if (std::chrono::steady_clock::now() < *self->send_deadline) {
        self->arm_send_watch();  // a later send is in flight now
        return;
      }
      auto timeout = std::exchange(self->on_send_timeout, nullptr);
      self->send_deadline.reset();
      if (timeout) timeout();
    }));
  }
};

namespace {

// Hands `value` to the awaiting coroutine on its own executor: at once when that is the strand
// this runs on (the usual case), else through a post.
template <class Handler, class V>
void complete(Handler&& handler, V value) {
  auto ex = asio::get_associated_executor(handler);
  asio::dispatch(ex, [h = std::forward<Handler>(handler), v = std::move(value)]() mutable { std::move(h)(std::move(v)); });
}

// The first of a send and its deadline decides; the loser's completion is ignored.
template <class Handler>
struct SendRace {
  explicit SendRace(Handler h) : handler(std::move(h)) {}
  void finish(SendOutcome outcome) {
    if (!handler) return;
    auto h = std::move(*handler);
    handler.reset();
    complete(std::move(h), outcome);
  }
  std::optional<Handler> handler;
};

// The end of one send, run on the strand. It continues the writer's own chain of operations, and says
// so: Asio then runs it on the worker that finished the write instead of waking another worker for it,
// which cost a second thread wake-up for every audio chunk.
//
// It is handed to Beast as it stands, never wrapped in a lambda: a wrapper hides the continuation mark
// from Asio, which then wakes a second worker (through the reactor) for every frame written. What the
// write reads from (the frame's text, the ping's payload) rides along in `keep`.
template <class Race, class Keep = std::monostate>
struct SendDone {
  std::shared_ptr<Connection::Impl> impl;
  std::shared_ptr<Race> race;
  Keep keep{};

  using executor_type = Connection::Strand;
  executor_type get_executor() const noexcept { return impl->strand; }

  void operator()(error_code ec, std::size_t = 0) {
    // A send that already timed out leaves the watch to whatever was sent since.
    if (race->handler) impl->send_ended();
    race->finish(ec ? SendOutcome::failed : SendOutcome::sent);
  }
  friend bool asio_handler_is_continuation(SendDone*) { return true; }
};

// Starts `start(done)` on the strand, with `done(error_code)` called when the send ends and `keep` in
// `done.keep`.
template <class Start, class Keep = std::monostate>
asio::awaitable<SendOutcome> race_send(std::shared_ptr<Connection::Impl> impl, std::chrono::milliseconds deadline,
                                       Start start, Keep keep = {}) {
  auto initiation = [impl, deadline, start = std::move(start), keep = std::move(keep)](auto handler) mutable {
    using H = decltype(handler);
    auto race = std::make_shared<SendRace<H>>(std::move(handler));
    asio::dispatch(impl->strand, [impl, race, deadline, start = std::move(start), keep = std::move(keep)]() mutable {
      impl->watch_send(deadline, [race] { race->finish(SendOutcome::timed_out); });
      start(SendDone<SendRace<H>, Keep>{impl, race, std::move(keep)});
    });
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(SendOutcome)>(std::move(initiation),
                                                                                            asio::use_awaitable);
}

bool is_end_of_stream(const error_code& ec) {
  return ec == asio::error::eof || ec == ssl::error::stream_truncated || ec == asio::error::connection_reset ||
         ec == beast::error::timeout;
}

asio::awaitable<Result<std::shared_ptr<Connection::Impl>>> connect_on_strand(std::shared_ptr<Connection::Impl> impl,
                                                                             Origin origin, std::string target,
                                                                             ConnectOptions options) {
  auto& ws = impl->ws;
  // Shared with the limit's timer, whose handler may run after this coroutine has returned.
  struct Attempt {
    explicit Attempt(const Connection::Strand& s) : resolver(s), timer(s) {}
    tcp::resolver resolver;
    asio::steady_timer timer;
    bool timed_out = false;
    bool connected = false;
  };
  auto attempt = std::make_shared<Attempt>(impl->strand);
  auto& resolver = attempt->resolver;
  auto& timer = attempt->timer;
  const bool& timed_out = attempt->timed_out;
  if (options.limit) {
    timer.expires_after(*options.limit);
    timer.async_wait([attempt, impl](error_code ec) {
      if (ec || attempt->timed_out || attempt->connected) return;
      attempt->timed_out = true;
      attempt->resolver.cancel();
      beast::get_lowest_layer(impl->ws).close();
    });
  }
  auto failure = [&](std::string_view step, const error_code& ec) {
    timer.cancel();
    if (timed_out)
      return fail(fmt::format("connection timed out after {} ms", options.limit ? options.limit->count() : 0));
    return fail(fmt::format("{}: {}", step, ec.message()));
  };

  error_code ec;
  auto endpoints = co_await resolver.async_resolve(origin.host, origin.port, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || timed_out) co_return failure("resolve", ec);
  co_await beast::get_lowest_layer(ws).async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || timed_out) co_return failure("tcp connect", ec);
  // Audio goes out in chunks the server is waiting for: a chunk held back until the one before is
  // acknowledged waits out the peer's delayed acknowledgement.
  error_code ignored;
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);

  auto* native = ws.next_layer().native_handle();
  // The name for SNI (OpenSSL's own macro for this is a C cast).
  if (!origin.host_is_ip)
    SSL_ctrl(native, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(origin.host.c_str()));
  ws.next_layer().set_verify_mode(ssl::verify_peer);
  ws.next_layer().set_verify_callback(ssl::host_name_verification(origin.host));
  co_await ws.next_layer().async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || timed_out) co_return failure("tls handshake", ec);

  ws.set_option(beast::websocket::stream_base::decorator(
      [auth = std::move(options.authorization)](beast::websocket::request_type& req) {
        req.set(beast::http::field::authorization, auth);
      }));
  beast::websocket::response_type response;
  co_await ws.async_handshake(response, origin.authority(), target, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || timed_out) {
    if (!timed_out && response.result_int() != 0 && response.result_int() != 101) {
      timer.cancel();
      co_return fail(fmt::format("upgrade: the server answered {}", http::status_text(static_cast<int>(response.result_int()))));
    }
    co_return failure("upgrade", ec);
  }
  attempt->connected = true;
  timer.cancel();
  // Every operation from here on has its own bound; the transport's expiry would cut the reader.
  beast::get_lowest_layer(ws).expires_never();
  ws.write_buffer_bytes(kWriteBufferBytes);
  // The Authorization value is not kept past the handshake.
  ws.set_option(beast::websocket::stream_base::decorator([](beast::websocket::request_type&) {}));
  std::weak_ptr<Connection::Impl> weak = impl;
  ws.control_callback([weak](beast::websocket::frame_type kind, beast::string_view payload) {
    auto self = weak.lock();
    if (self && kind == beast::websocket::frame_type::pong && self->pong) self->pong(std::string_view(payload.data(), payload.size()));
  });
  co_return impl;
}

}  // namespace

Connection::Connection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() { drop(); }

const Connection::Strand& Connection::strand() const { return impl_->strand; }

bool Connection::close_sent() const { return impl_->close_sent; }

void Connection::on_pong(std::function<void(std::string_view)> handler) {
  asio::dispatch(impl_->strand, [impl = impl_, h = std::move(handler)]() mutable { impl->pong = std::move(h); });
}

void Connection::drop() {
  asio::dispatch(impl_->strand, [impl = impl_] {
    error_code ignored;
    beast::get_lowest_layer(impl->ws).socket().close(ignored);
  });
}

asio::awaitable<Frame> Connection::read() {
  auto initiation = [impl = impl_](auto handler) mutable {
    asio::dispatch(impl->strand, [impl, handler = std::move(handler)]() mutable {
      impl->buffer.clear();
      impl->ws.async_read(impl->buffer, asio::bind_executor(impl->strand, [impl, handler = std::move(handler)](
                                                                                 error_code ec, std::size_t) mutable {
        Frame frame;
        if (!ec) {
          frame.kind = impl->ws.got_text() ? FrameKind::text : FrameKind::binary;
          frame.payload = beast::buffers_to_string(impl->buffer.data());
          impl->buffer.clear();
        } else if (ec == beast::websocket::error::closed) {
          frame.kind = FrameKind::close;
        } else if (is_end_of_stream(ec)) {
          frame.kind = FrameKind::end_of_stream;
        } else {
          frame.kind = FrameKind::failed;
          frame.payload = ec.message();
        }
        complete(std::move(handler), std::move(frame));
      }));
    });
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Frame)>(std::move(initiation),
                                                                                      asio::use_awaitable);
}

asio::awaitable<SendOutcome> Connection::send_text(std::string text, std::chrono::milliseconds deadline) {
  // On the heap, so the buffer stays put while the handler that owns it moves through Beast.
  auto body = std::make_unique<std::string>(std::move(text));
  auto start = [impl = impl_](auto done) {
    const auto buffer = asio::buffer(*done.keep);
    impl->ws.text(true);
    impl->ws.async_write(buffer, std::move(done));
  };
  auto sending = race_send(impl_, deadline, std::move(start), std::move(body));
  co_return co_await std::move(sending);
}

asio::awaitable<SendOutcome> Connection::send_ping(std::string payload, std::chrono::milliseconds deadline) {
  if (payload.size() > beast::websocket::ping_data::max_size_n) co_return SendOutcome::failed;
  auto data = std::make_unique<beast::websocket::ping_data>(payload.data(), payload.size());
  auto start = [impl = impl_](auto done) {
    const auto& ping = *done.keep;
    impl->ws.async_ping(ping, std::move(done));
  };
  auto sending = race_send(impl_, deadline, std::move(start), std::move(data));
  co_return co_await std::move(sending);
}

asio::awaitable<SendOutcome> Connection::send_close(std::chrono::milliseconds deadline) {
  auto start = [impl = impl_](auto done) {
    impl->close_sent = true;
    impl->ws.async_close(beast::websocket::close_reason{}, std::move(done));
  };
  auto sending = race_send(impl_, deadline, std::move(start));
  co_return co_await std::move(sending);
}

asio::awaitable<Result<std::shared_ptr<Connection>>> connect(asio::io_context& io, Origin origin,
                                                             std::string target, ConnectOptions options) {
  if (!is_valid_header_value(options.authorization)) co_return fail(std::string(kInvalidHeaderValue));
  ssl::context tls(ssl::context::tls_client);
  error_code ec;
  if (options.ca_file) {
    tls.load_verify_file(options.ca_file->string(), ec);
    if (ec) co_return fail(fmt::format("tls trust: cannot load the CA file {}: {}", options.ca_file->string(), ec.message()));
  } else {
    tls.set_default_verify_paths(ec);
    if (ec) co_return fail(fmt::format("tls trust: cannot load the system trust store: {}", ec.message()));
  }
  tls.set_verify_mode(ssl::verify_peer);
  auto impl = std::make_shared<Connection::Impl>(asio::make_strand(io), std::move(tls));
  auto strand = impl->strand;
  auto task = connect_on_strand(std::move(impl), std::move(origin), std::move(target), std::move(options));
  VRIX_CO_TRY(auto connected, co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable));
  co_return std::make_shared<Connection>(std::move(connected));
}

}  // namespace vrix::websocket
