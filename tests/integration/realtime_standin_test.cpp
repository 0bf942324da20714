// The realtime stand-in's upgrade: the program sends the client secret in an Authorization header,
// a page (which cannot set that header on a WebSocket) offers it as a sub-protocol beside "realtime".
// Driven by a bare TLS client so every request header is the test's own.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "realtime_server.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

struct UpgradeAnswer {
  std::string status_line;
  std::optional<std::string> protocol;  // the Sec-WebSocket-Protocol the server chose
};

// One upgrade request with `headers` besides the required ones; the head of the answer.
UpgradeAnswer upgrade(const standin::RealtimeServer& server, const std::vector<std::string>& headers) {
  asio::io_context io;
  ssl::context tls(ssl::context::tls_client);
  tls.load_verify_file(server.ca_file().string());
  tls.set_verify_mode(ssl::verify_peer);
  ssl::stream<tcp::socket> stream(io, tls);
  stream.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  stream.handshake(ssl::stream_base::client);
  std::string request =
      "GET /v1/realtime?model=m HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  request += "\r\n";
  asio::write(stream, asio::buffer(request));
  std::string head;
  boost::system::error_code ec;
  asio::read_until(stream, asio::dynamic_buffer(head), "\r\n\r\n", ec);
  head = head.substr(0, head.find("\r\n\r\n"));

  UpgradeAnswer answer;
  std::string_view rest = head;
  answer.status_line = std::string(rest.substr(0, rest.find("\r\n")));
  while (rest.find("\r\n") != std::string_view::npos) {
    rest.remove_prefix(rest.find("\r\n") + 2);
    const std::string_view line = rest.substr(0, rest.find("\r\n"));
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && text::lower_case(line.substr(0, colon)) == "sec-websocket-protocol")
      answer.protocol = std::string(text::trim(line.substr(colon + 1)));
  }
  return answer;
}

TEST(RealtimeStandIn, TakesTheSecretFromTheAuthorizationHeaderOrFromAPagesSubProtocols) {
  const auto root = test::make_temp_root();
  auto secrets = std::make_shared<standin::RealtimeSecrets>();
  standin::RealtimeServer server(root / "ca.pem", secrets);
  constexpr const char* kSwitching = "HTTP/1.1 101 Switching Protocols";
  constexpr const char* kRefused = "HTTP/1.1 401 Unauthorized";
  struct Case {
    const char* name;
    std::string header;  // "{secret}" stands for a freshly minted secret
    bool spent = false;  // the secret has opened a connection already
    const char* status;
    std::optional<std::string> protocol;
  };
  const std::vector<Case> cases = {
      {"the program's header", "Authorization: Bearer {secret}", false, kSwitching, std::nullopt},
      {"a page's protocols", "Sec-WebSocket-Protocol: realtime, openai-insecure-api-key.{secret}", false, kSwitching,
       "realtime"},
      {"a page's protocols in another order", "Sec-WebSocket-Protocol: openai-insecure-api-key.{secret},realtime",
       false, kSwitching, "realtime"},
      {"the key protocol without realtime", "Sec-WebSocket-Protocol: openai-insecure-api-key.{secret}", false,
       kRefused, std::nullopt},
      {"realtime without a key", "Sec-WebSocket-Protocol: realtime", false, kRefused, std::nullopt},
      {"a secret never minted", "Sec-WebSocket-Protocol: realtime, openai-insecure-api-key.not-minted", false,
       kRefused, std::nullopt},
      {"a spent secret", "Sec-WebSocket-Protocol: realtime, openai-insecure-api-key.{secret}", true, kRefused,
       std::nullopt},
      {"the secret as a bare header", "Authorization: {secret}", false, kRefused, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string secret = secrets->mint();
    if (c.spent) {
      ASSERT_TRUE(secrets->redeem(secret)) << c.name;
    }
    std::string header = c.header;
    if (auto at = header.find("{secret}"); at != std::string::npos) header.replace(at, 8, secret);
    const UpgradeAnswer answer = upgrade(server, {header});
    EXPECT_EQ(answer.status_line, c.status) << c.name;
    EXPECT_EQ(answer.protocol, c.protocol) << c.name;
  }
}

}  // namespace
}  // namespace vrix
