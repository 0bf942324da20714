// The WebSocket client against the realtime stand-in on loopback: trust, the upgrade request, the
// limit over connecting, frames both ways and the Pongs seen while reading.
#include <gtest/gtest.h>

#include <future>

#include "base/websocket.hpp"
#include "realtime_server.hpp"
#include "base/async/runtime.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using standin::ClientFrameKind;
using standin::ConnectionRecord;
using standin::RealtimeBehaviour;
using standin::RealtimeServer;
using standin::ServerAction;

// Checks the secure WebSocket client in two layers: origin parsing and header values as plain
// functions, then whole connections to a TLS server on loopback. The fixture gives each test its
// own server and runtime; connect() and run() block the test thread until their coroutine ends. A
// test mints a secret for an upgrade that should be accepted, steers the server with
// set_behaviour() before connecting or act() afterwards, and reads what arrived from
// connections().
TEST(WebSocketOrigin, ParsesWssOriginsAndRefusesTheRest) {
  struct Case {
    std::string text;
    bool ok;
    std::string host, port, authority;
    bool ip;
  };
  const Case cases[] = {
      {"wss://api.example.test", true, "api.example.test", "443", "api.example.test", false},
      {"WSS://127.0.0.1:8443", true, "127.0.0.1", "8443", "127.0.0.1:8443", true},
      {"wss://[::1]:9000", true, "::1", "9000", "[::1]:9000", true},
      {"wss://localhost:443", true, "localhost", "443", "localhost", false},
      {"ws://127.0.0.1:8443", false, "", "", "", false},
      {"https://api.example.test", false, "", "", "", false},
      {"wss://api.example.test/v1", false, "", "", "", false},
      {"wss://api.example.test?x=1", false, "", "", "", false},
      {"wss://user@api.example.test", false, "", "", "", false},
      {"wss://", false, "", "", "", false},
      {"wss://host:", false, "", "", "", false},
      {"wss://host:0", false, "", "", "", false},
      {"wss://host:70000", false, "", "", "", false},
      {"wss://host:12a", false, "", "", "", false},
      {"", false, "", "", "", false},
  };
  for (const auto& c : cases) {
    auto o = websocket::parse_wss_origin(c.text);
    EXPECT_EQ(o.has_value(), c.ok) << c.text;
    // A wrong verdict was reported above; going on would dereference an empty result.
    if (!o || !c.ok) continue;
    EXPECT_EQ(o->host, c.host) << c.text;
    EXPECT_EQ(o->port, c.port) << c.text;
    EXPECT_EQ(o->authority(), c.authority) << c.text;
    EXPECT_EQ(o->host_is_ip, c.ip) << c.text;
  }
}

TEST(WebSocketOrigin, HeaderValuesAllowTabAndPrintableAsciiOnly) {
  EXPECT_TRUE(websocket::is_valid_header_value("Bearer ek_abc\tdef ~"));
  EXPECT_TRUE(websocket::is_valid_header_value(""));
  // The explicit length of 3 keeps the NUL inside the string. Without it the constructor would
  // stop at "a", a valid value, and the case would test nothing. The last value holds two UTF-8
  // bytes above the ASCII range.
  for (std::string bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3), std::string("a\x7f"),
                          std::string("caf\xc3\xa9")})
    EXPECT_FALSE(websocket::is_valid_header_value(bad)) << bad;
}

class WebSocketClient : public ::testing::Test {
 protected:
  // The server's initializer uses root and secrets, so both must stay declared before it.
  WebSocketClient()
      : root(test::make_temp_root()),
        secrets(std::make_shared<standin::RealtimeSecrets>()),
        server(root / "ca.pem", secrets),
        runtime(2, 1) {}
  // This body runs before any member is destroyed, so the runtime shuts down while the server is
  // still there.
  ~WebSocketClient() override { runtime.shutdown(2s); }

  websocket::Origin origin() { return *websocket::parse_wss_origin(server.origin()); }

  Result<std::shared_ptr<websocket::Connection>> connect(std::string authorization,
                                                         std::optional<std::filesystem::path> ca,
                                                         std::optional<std::chrono::milliseconds> limit = 5s,
                                                         std::optional<websocket::Origin> where = std::nullopt) {
    websocket::ConnectOptions options{std::move(authorization), std::move(ca), limit};
    return runtime.block_on(websocket::connect(runtime.io(), where.value_or(origin()), "/v1/realtime?model=m",
                                               std::move(options)));
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return runtime.block_on(std::move(task));
  }

  std::filesystem::path root;
  std::shared_ptr<standin::RealtimeSecrets> secrets;
  RealtimeServer server;
  async::Runtime runtime;
};

TEST_F(WebSocketClient, UpgradeCarriesBeastsHeadersAndTheAuthorizationOnly) {
  auto secret = secrets->mint();
  auto c = connect("Bearer " + secret, server.ca_file());
  ASSERT_TRUE(c.has_value()) << c.error();
  auto conns = server.connections();
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_TRUE(conns[0].handshake.accepted);
  EXPECT_EQ(conns[0].handshake.target, "/v1/realtime?model=m");
  EXPECT_EQ(conns[0].handshake.header("authorization"), "Bearer " + secret);
  EXPECT_EQ(conns[0].handshake.header("host"), "127.0.0.1:" + std::to_string(server.port()));
  // The full list in order, so any header added to the upgrade fails here.
  EXPECT_EQ(conns[0].handshake.header_names(),
            (std::vector<std::string>{"host", "upgrade", "connection", "sec-websocket-key", "sec-websocket-version",
                                      "authorization"}));
}

TEST_F(WebSocketClient, RefusedConnectsDescribeTheirStep) {
  // A secret the service did not mint: the upgrade is refused.
  auto refused = connect("Bearer not-minted", server.ca_file());
  ASSERT_FALSE(refused.has_value());
  // The CA file is right, so TCP and TLS succeed and the error names the upgrade as the step that
  // failed.
  EXPECT_EQ(refused.error(), "upgrade: the server answered 401 Unauthorized");

  // The stand-in's certificate is not in the system's store.
  auto untrusted = connect("Bearer " + secrets->mint(), std::nullopt);
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_TRUE(untrusted.error().text.starts_with("tls handshake: ")) << untrusted.error();

  // A trusted certificate for 127.0.0.1 and localhost does not name "127.1", a host name that the
  // resolver also takes to 127.0.0.1.
  auto other = *websocket::parse_wss_origin("wss://127.1:" + std::to_string(server.port()));
  // Guards the premise: if "127.1" were parsed as an address, the check of host names would not be
  // exercised.
  ASSERT_FALSE(other.host_is_ip);
  auto wrong_host = connect("Bearer " + secrets->mint(), server.ca_file(), 5s, other);
  ASSERT_FALSE(wrong_host.has_value());
  EXPECT_TRUE(wrong_host.error().text.starts_with("tls handshake: ")) << wrong_host.error();

  // Nothing listens on a port taken from a server that stopped.
  unsigned short dead_port;
  {
    // Uses a file name of its own, so that the CA file of the fixture's server is left alone. The
    // inner scope destroys this server before its port is tried.
    RealtimeServer gone(root / "gone.pem", secrets);
    dead_port = gone.port();
  }
  auto dead = origin();
  dead.port = std::to_string(dead_port);
  auto nothing = connect("Bearer " + secrets->mint(), server.ca_file(), 5s, dead);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_TRUE(nothing.error().text.starts_with("tcp connect: ")) << nothing.error();
}

TEST_F(WebSocketClient, AnInvalidAuthorizationValueConnectsNothing) {
  // With a length of 9 the second value ends in the NUL itself: seven characters for "Bearer ",
  // then the a, then the NUL.
  for (std::string bad : {std::string("Bearer a\r\nX-Evil: 1"), std::string("Bearer a\0b", 9)}) {
    auto c = connect(bad, server.ca_file());
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), websocket::kInvalidHeaderValue);
  }
  // Not even a TCP connection was made, so the value is checked before any network step.
  EXPECT_EQ(server.tcp_accepts(), 0u);
}

TEST_F(WebSocketClient, TheLimitCoversAHeldTlsHandshakeAndAHeldUpgrade) {
  // Both holds end in the same text with no step prefix, because one deadline of 150 ms runs over
  // all the steps rather than one for each.
  for (auto hold : {RealtimeBehaviour::Hold::tls, RealtimeBehaviour::Hold::upgrade}) {
    server.set_behaviour(RealtimeBehaviour{.hold = hold});
    auto c = connect("Bearer " + secrets->mint(), server.ca_file(), 150ms);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), "connection timed out after 150 ms");
  }
}

TEST_F(WebSocketClient, FramesBothWaysAndPongsThroughTheHandler) {
  auto c = connect("Bearer " + secrets->mint(), server.ca_file());
  ASSERT_TRUE(c.has_value()) << c.error();
  auto conn = *c;
  std::promise<std::string> pong;
  // A promise can be set only once, so the handler may run for a single Pong in this test.
  conn->on_pong([&pong](std::string_view p) { pong.set_value(std::string(p)); });

  EXPECT_EQ(run(conn->send_text(R"({"type":"x"})", 2s)), websocket::SendOutcome::sent);
  EXPECT_EQ(run(conn->send_ping("vrix-listen-health", 2s)), websocket::SendOutcome::sent);
  // The Pong goes out as the server reads the Ping, before the text frame asked for after that.
  ASSERT_TRUE(server.wait_until([](const auto& c) { return !c.empty() && c[0].frames.size() == 2; }));
  ASSERT_TRUE(server.act({ServerAction::text(R"({"type":"server"})")}));
  // One read is enough to get the text frame: the Pong ahead of it goes to the handler and does
  // not end the read.
  auto frame = run(conn->read());
  EXPECT_EQ(frame.kind, websocket::FrameKind::text);
  EXPECT_EQ(frame.payload, R"({"type":"server"})");
  // The Pong came before the text frame, so the read saw it on its way.
  auto got = pong.get_future();
  // Waiting for zero seconds accepts the Pong only if the handler had already run by the time the
  // read returned.
  ASSERT_EQ(got.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(got.get(), "vrix-listen-health");

  auto frames = server.connections()[0].frames;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].kind, ClientFrameKind::text);
  EXPECT_EQ(frames[0].payload, R"({"type":"x"})");
  EXPECT_EQ(frames[1].kind, ClientFrameKind::ping);
  EXPECT_EQ(frames[1].payload, "vrix-listen-health");

  // A Close from the server, then the end.
  ASSERT_TRUE(server.act({ServerAction::close(1000)}));
  EXPECT_EQ(run(conn->read()).kind, websocket::FrameKind::close);
}

TEST_F(WebSocketClient, AClientCloseHasNoCodeAndADroppedServerEndsTheStream) {
  auto c = connect("Bearer " + secrets->mint(), server.ca_file());
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(run((*c)->send_close(2s)), websocket::SendOutcome::sent);
  auto frames = server.connections()[0].frames;
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].kind, ClientFrameKind::close);
  EXPECT_EQ(frames[0].payload, "");
  // A Close frame may be empty; with no payload there is no code to parse, which differs from a
  // Close carrying 1000.
  EXPECT_FALSE(frames[0].close_code.has_value());

  auto d = connect("Bearer " + secrets->mint(), server.ca_file());
  ASSERT_TRUE(d.has_value()) << d.error();
  ASSERT_TRUE(server.act({ServerAction::drop()}));
  auto end = run((*d)->read());
  // A dropped connection can show up as a plain end or as an error, depending on how the socket
  // goes down, so both are accepted.
  EXPECT_TRUE(end.kind == websocket::FrameKind::end_of_stream || end.kind == websocket::FrameKind::failed);
}

TEST_F(WebSocketClient, ASendToAPeerThatStoppedReadingTimesOut) {
  // Set before connecting: the upgrade still completes, but the server then reads none of the
  // frames.
  server.set_behaviour(RealtimeBehaviour{.stop_reading_after = 0});
  auto c = connect("Bearer " + secrets->mint(), server.ca_file());
  ASSERT_TRUE(c.has_value()) << c.error();
  // Large frames fill the socket buffers of both ends, then the send stalls until its deadline.
  std::string big(1 << 20, 'a');
  websocket::SendOutcome last = websocket::SendOutcome::sent;
  // At most 64 frames of 1 MiB each, so the loop ends even if nothing stalls; in that case the
  // last outcome stays "sent" and the check below fails. Each send has its own 200 ms, and the
  // first outcome other than "sent" stops the loop.
  for (int i = 0; i < 64 && last == websocket::SendOutcome::sent; ++i) last = run((*c)->send_text(big, 200ms));
  EXPECT_EQ(last, websocket::SendOutcome::timed_out);
}

}  // namespace
}  // namespace vrix
