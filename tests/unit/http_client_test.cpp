// The HTTP client against the stand-in server on loopback.
#include <condition_variable>
#include <future>
#include <malloc.h>
#include <poll.h>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <boost/asio/ssl.hpp>

#include "base/http.hpp"
#include "realtime_server.hpp"
#include "server.hpp"
#include "temp_dirs.hpp"
#include "test_app.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator interface (its header does not come with this compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using vrix::http::Client;
using vrix::http::Limits;
using vrix::http::Request;
using vrix::standin::Chunk;
using vrix::standin::Reply;
using vrix::standin::Server;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The engine of the cases that are not about the engine itself, shared as a program shares one.
const std::shared_ptr<vrix::http::Engine>& test_engine() {
  static const auto engine = std::make_shared<vrix::http::Engine>();
  return engine;
}

// An io_context with one worker thread: a transfer that blocked it would stall everything else.
class OneWorker {
 public:
  OneWorker() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~OneWorker() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  template <class T>
  std::future<T> start(asio::awaitable<T> task) {
    return asio::co_spawn(io_, std::move(task), asio::use_future);
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

TEST(HttpClient, SendsMethodHeadersInOrderAndExactBody) {
  Server server;
  server.reply("POST", "/echo", Reply::json(201, R"({"ok":true})").with_header("X-Error-Code", "QUOTA").with_header("Retry-After", "7"));
  Request req;
  req.method = "POST";
  req.url = server.base_url() + "/echo?x=1";
  req.headers = {{"Content-Type", "application/json"}, {"X-App-Client", "VrixApp/1.3.4 gtk"}, {"Origin", "http://o"}, {"Referer", "http://o/"}};
  req.body = std::string("{\"a\":\"\xC3\xA9\"}\n\0z", 14);
  auto r = Client(test_engine(), {.total = 5s}).send_blocking(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, R"({"ok":true})");
  EXPECT_EQ(r->header("x-error-code"), "QUOTA");
  EXPECT_EQ(r->header("retry-after"), "7");

  auto got = server.requests_to("/echo");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].query, "x=1");
  EXPECT_EQ(got[0].body, *req.body);
  std::vector<std::string> ours;
  for (auto& n : got[0].header_names())
    if (n == "content-type" || n == "x-app-client" || n == "origin" || n == "referer") ours.push_back(n);
  EXPECT_THAT(ours, ElementsAre("content-type", "x-app-client", "origin", "referer"));
  EXPECT_FALSE(got[0].header("expect"));
}

// Requests to one origin share the connection: the second needs no new connect (nor, over TLS, a
// new handshake). Both the blocking and the awaited sends, one after the other.
TEST(HttpClient, SequentialRequestsToOneOriginReuseTheConnection) {
  Server server;
  server.reply("GET", "/a", Reply::json(200, R"({"n":1})"));
  server.reply("POST", "/b", Reply::json(200, R"({"n":2})"));
  Request first;
  first.url = server.base_url() + "/a";
  ASSERT_TRUE(Client(test_engine(), {.total = 5s}).send_blocking(first));
  Request second;
  second.method = "POST";
  second.url = server.base_url() + "/b";
  second.body = std::string("{}");
  OneWorker worker;
  auto r = worker.start(Client(test_engine(), {.total = 5s}).send(second)).get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, R"({"n":2})");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.accepted_connections(), 1u);
}

TEST(HttpClient, StatusTextUsesStandardReasonPhrases) {
  struct Case {
    int status;
    const char* text;
  } cases[] = {{200, "200 OK"}, {401, "401 Unauthorized"}, {400, "400 Bad Request"}, {429, "429 Too Many Requests"},
               {503, "503 Service Unavailable"}, {299, "299 <unknown status code>"}, {599, "599 <unknown status code>"}};
  for (auto& c : cases) EXPECT_EQ(vrix::http::status_text(c.status), c.text);
}

TEST(HttpClient, NonSuccessStatusIsAResponseNotAnError) {
  Server server;
  server.queue("GET", "/s", Reply::json(299, "{}"));
  server.queue("GET", "/s", Reply::json(500, "oops"));
  Client client(test_engine(), {.total = 5s});
  auto a = client.send_blocking({.url = server.base_url() + "/s"});
  auto b = client.send_blocking({.url = server.base_url() + "/s"});
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->success());
  EXPECT_EQ(b->status, 500);
  EXPECT_FALSE(b->success());
  EXPECT_EQ(b->body, "oops");
}

// The replies never end, so only the client's own limit can end the transfer; a limit that did not
// cover them would leave the send waiting until the test gives up on it.
TEST(HttpClient, TotalLimitCoversTheWholeReply) {
  Server server;
  Reply silent;
  silent.stall = true;
  server.reply("GET", "/slow", silent);
  // A reply whose head comes at once but whose body trickles in and then stops also runs into the limit.
  Reply trickle;
  trickle.chunks = {{0ms, "a"}, {150ms, "b"}, {150ms, "c", true}};
  server.reply("GET", "/trickle", trickle);
  OneWorker worker;
  Client client(test_engine(), {.total = 300ms});
  for (const char* path : {"/slow", "/trickle"}) {
    auto sent = worker.start(client.send({.url = server.base_url() + path}));
    ASSERT_EQ(sent.wait_for(20s), std::future_status::ready) << path << ": the limit did not end the transfer";
    auto r = sent.get();
    ASSERT_FALSE(r) << path;
    EXPECT_THAT(r.error().text, HasSubstr("timed out after 300 ms")) << path;
    EXPECT_THAT(r.error().text, HasSubstr(server.base_url() + path));
  }
}

TEST(HttpClient, ConnectionFailureIsAnErrorNamingTheUrl) {
  unsigned short port;
  {
    Server s;
    port = s.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  auto r = Client(test_engine(), {.total = 5s}).send_blocking({.url = url});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text, HasSubstr("error sending request for url (" + url + ")"));
  // An empty base URL leaves only the path, which is no URL at all.
  auto e = Client(test_engine(), {.total = 5s}).send_blocking({.url = "/api/auth/get-session"});
  ASSERT_FALSE(e);
  EXPECT_THAT(e.error().text, HasSubstr("/api/auth/get-session"));
}

TEST(HttpClient, AsyncSendDoesNotHoldTheWorker) {
  Server server;
  server.reply("GET", "/slow", Reply::json(200, "slow").after(600ms));
  server.reply("GET", "/fast", Reply::json(200, "fast"));
  OneWorker worker;
  Client client(test_engine(), {.total = 5s});
  auto slow = worker.start(client.send({.url = server.base_url() + "/slow"}));
  ASSERT_TRUE(server.wait_for_requests("/slow", 1));
  auto fast = worker.start(client.send({.url = server.base_url() + "/fast"}));
  ASSERT_EQ(fast.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(fast.get()->body, "fast");
  EXPECT_EQ(slow.get()->body, "slow");
}

asio::awaitable<std::vector<std::string>> read_chunks(Client client, std::string url, std::string* error, int* status) {
  std::vector<std::string> out;
  Request req{.url = url};
  auto stream = co_await client.open(std::move(req));
  if (!stream) {
    *error = stream.error().text;
    co_return out;
  }
  *status = (*stream)->status();
  for (;;) {
    auto c = co_await (*stream)->next();
    if (!c) {
      *error = c.error().text;
      break;
    }
    if (!*c) break;
    out.push_back(**c);
  }
  co_return out;
}

TEST(HttpClient, StreamHandsOverChunksAsTheyArrive) {
  Server server;
  Reply r;
  r.status = 200;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.chunks = {{0ms, "data: one\n\n"}, {120ms, "data: two\n\n"}, {120ms, "data: three\n\n"}};
  server.reply("GET", "/sse", r);
  OneWorker worker;
  std::string error;
  int status = 0;
  auto chunks = worker.start(read_chunks(Client(test_engine(), {.total = 5s, .idle = 2s}), server.base_url() + "/sse", &error, &status)).get();
  EXPECT_EQ(error, "");
  EXPECT_EQ(status, 200);
  EXPECT_THAT(chunks, ElementsAre("data: one\n\n", "data: two\n\n", "data: three\n\n"));
}

TEST(HttpClient, StreamEndsWithAnErrorAfterTheIdleOrTotalLimit) {
  Server server;
  // Both replies stall after their last piece: only the client's limits end them.
  Reply gap;
  gap.chunks = {{0ms, "first", true}};
  server.reply("GET", "/gap", gap);
  Reply steady;
  steady.chunks = {{0ms, "1"}, {80ms, "2"}, {80ms, "3"}, {80ms, "4"}, {80ms, "5"}, {80ms, "6", true}};
  server.reply("GET", "/steady", steady);
  OneWorker worker;
  struct Case {
    const char* path;
    Limits limits;
    const char* error;
  } cases[] = {
      {"/gap", {.total = 10s, .idle = 200ms}, "no data for 200 ms"},
      {"/steady", {.total = 300ms, .idle = 200ms}, "timed out after 300 ms"},
  };
  for (auto& c : cases) {
    std::string error;
    int status = 0;
    auto read = worker.start(read_chunks(Client(test_engine(), c.limits), server.base_url() + c.path, &error, &status));
    ASSERT_EQ(read.wait_for(20s), std::future_status::ready) << c.path << ": the limit did not end the stream";
    auto chunks = read.get();
    EXPECT_EQ(status, 200) << c.path;
    ASSERT_FALSE(chunks.empty()) << c.path;
    EXPECT_EQ(chunks.front(), c.path == std::string("/gap") ? "first" : "1");
    EXPECT_THAT(error, HasSubstr(c.error)) << c.path;
  }
}

TEST(HttpClient, ABodyPastItsLimitFailsWithoutBeingKept) {
  Server server;
  Reply big;
  // A body that keeps coming: 64 pieces of 64 KiB, 4 MiB in all.
  for (int i = 0; i < 64; ++i) big.chunks.push_back({0ms, std::string(64 * 1024, 'x')});
  server.reply("GET", "/big", big);
  server.reply("GET", "/small", Reply::json(200, R"({"ok":true})"));
  struct Case {
    const char* path;
    std::uint64_t max_body;
    bool ok;
  } cases[] = {
      {"/small", vrix::http::kDefaultMaxBody, true},
      {"/big", vrix::http::kDefaultMaxBody, false},  // the default for every request
      {"/big", 8 * 1024 * 1024, true},
      {"/small", 5, false},
  };
  for (const auto& c : cases) {
    Limits limits{.total = 10s};
    limits.max_body = c.max_body;
    auto r = Client(test_engine(), limits).send_blocking({.url = server.base_url() + c.path});
    EXPECT_EQ(bool(r), c.ok) << c.path << " " << c.max_body;
    if (!r) { EXPECT_EQ(r.error(), "error reading response body: the reply is larger than " + std::to_string(c.max_body) + " bytes"); }
  }
}

asio::awaitable<std::string> stream_error(Client client, std::string url) {
  Request request{.url = url};
  auto s = co_await client.open(std::move(request));
  if (!s) co_return s.error().text;
  auto body = co_await (*s)->read_all();
  co_return body ? std::string("read ") + std::to_string(body->size()) : body.error().text;
}

TEST(HttpClient, AStreamedBodyIsBoundedInAll) {
  Server server;
  Reply endless;
  for (int i = 0; i < 40; ++i) endless.chunks.push_back({0ms, std::string(32 * 1024, 'e')});
  server.reply("GET", "/endless", endless);
  OneWorker worker;
  Limits limits{.total = 10s};
  limits.max_body = 256 * 1024;
  auto error = worker.start(stream_error(Client(test_engine(), limits), server.base_url() + "/endless")).get();
  EXPECT_EQ(error, "error reading response body: the reply is larger than 262144 bytes");
}

// The bytes the program has allocated and not yet freed (under ASan, without its quarantine).
std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// A peer that floods a chat stream: the head, then `lines` lines of `line_bytes` as fast as the
// socket takes them. It tells whether it is blocked on a full socket right now, and when it is done.
class FloodServer {
 public:
  FloodServer(std::size_t lines, std::size_t line_bytes)
      : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        line_("data: " + std::string(line_bytes - 7, 'x') + "\n"),
        lines_(lines),
        thread_([this] { serve(); }) {}
  ~FloodServer() {
    {
      std::lock_guard l(mutex_);
      stopping_ = true;
    }
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    socket_.close(ignored);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/flood"; }
  // Waits until the peer is blocked by a full socket or has sent everything.
  void wait_blocked_or_done() {
    std::unique_lock l(mutex_);
    changed_.wait(l, [&] { return blocked_ || done_; });
  }

 private:
  void set(bool& flag, bool value) {
    std::lock_guard l(mutex_);
    flag = value;
    changed_.notify_all();
  }
  void serve() {
    boost::system::error_code ec;
    acceptor_.accept(socket_, ec);
    if (!ec) {
      char request[4096];
      (void)socket_.read_some(asio::buffer(request), ec);
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                               std::to_string(lines_ * line_.size()) + "\r\n\r\n";
      asio::write(socket_, asio::buffer(head), ec);
      socket_.non_blocking(true);
      for (std::size_t i = 0; i < lines_ && !ec; ++i) {
        std::size_t at = 0;
        while (at < line_.size() && !ec) {
          at += socket_.write_some(asio::buffer(line_.data() + at, line_.size() - at), ec);
          if (ec == asio::error::would_block) {
            ec.clear();
            set(blocked_, true);
            // Asio's own wait returns at once on a non-blocking socket; poll waits.
            pollfd fd{socket_.native_handle(), POLLOUT, 0};
            if (::poll(&fd, 1, -1) < 0) ec = asio::error::interrupted;
            set(blocked_, false);
          }
          std::lock_guard l(mutex_);
          if (stopping_) return;
        }
      }
    }
    set(done_, true);
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket socket_{io_};
  const std::string line_;
  const std::size_t lines_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool blocked_ = false;
  bool done_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// A chat stream that sends faster than its reader takes: 1,500 lines of 512 KB. The reader takes a
// piece only while the peer is blocked (or done), so it is always the slower side; the transfer is
// held back while a few MB wait unread, and the whole stream still arrives, every byte once.
TEST(HttpClient, AFloodingStreamIsHeldBackWhileItsReaderLagsAndArrivesWhole) {
  constexpr std::size_t kLines = 1500, kLineBytes = 512 * 1024;
  FloodServer peer(kLines, kLineBytes);
  OneWorker worker;
  Limits limits{.total = 300s, .idle = 30s};
  limits.max_body = 1ull << 30;
  const std::size_t idle = live_heap_bytes();
  struct Read {
    std::string error;
    std::size_t bytes = 0, lines = 0, peak = 0;
  };
  auto read = worker.start([](Client client, std::string url, FloodServer& peer) -> asio::awaitable<Read> {
    Read out;
    Request request{.url = url};  // a named request: GCC 12 destroys a temporary inside co_await twice
    auto stream = co_await client.open(std::move(request));
    if (!stream) {
      out.error = stream.error().text;
      co_return out;
    }
    for (;;) {
      peer.wait_blocked_or_done();
      out.peak = std::max(out.peak, live_heap_bytes());
      auto piece = co_await (*stream)->next();
      if (!piece) {
        out.error = piece.error().text;
        break;
      }
      if (!*piece) break;
      out.bytes += (*piece)->size();
      out.lines += static_cast<std::size_t>(std::count((*piece)->begin(), (*piece)->end(), '\n'));
    }
    co_return out;
  }(Client(test_engine(), limits), peer.url(), peer));
  const Read r = read.get();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.bytes, kLines * kLineBytes);
  EXPECT_EQ(r.lines, kLines);
  EXPECT_LT(r.peak - idle, 100u * 1024 * 1024) << "peak " << r.peak / (1024 * 1024) << " MB above idle";
}

TEST(HttpClient, RedirectsAreNotFollowedUnlessAskedAndNeverToPlainHttpFromHttps) {
  Server target;
  target.reply("POST", "/elsewhere", Reply::json(200, R"({"token":"stolen"})"));
  Server service;
  service.reply("POST", "/api/auth/electron/refresh",
                Reply::json(307, "").with_header("Location", target.base_url() + "/elsewhere"));
  Request post{.method = "POST", .url = service.base_url() + "/api/auth/electron/refresh", .body = R"({"token":"secret"})"};
  auto r = Client(test_engine(), {.total = 5s}).send_blocking(post);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 307);  // the redirect is the answer
  EXPECT_TRUE(target.requests().empty());

  Limits follow{.total = 5s};
  follow.follow_redirects = true;
  auto followed = Client(test_engine(), follow).send_blocking(post);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 200);
  ASSERT_EQ(target.requests().size(), 1u);
}

// An https origin on 127.0.0.1 with a certificate of its own, answering every request with `reply`.
class TlsReplier {
 public:
  explicit TlsReplier(std::string reply)
      : reply_(std::move(reply)), ca_(vrix::test::make_temp_dir("vrix-tls-") / "ca.pem"), acceptor_(io_) {
    vrix::standin::use_self_signed_certificate(tls_.native_handle(), ca_);
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen();
    asio::co_spawn(io_, serve(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TlsReplier() {
    io_.stop();
    thread_.join();
  }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  const std::filesystem::path& ca_file() const { return ca_; }

 private:
  asio::awaitable<void> serve() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), tls_);
      boost::system::error_code ec;
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) continue;
      std::string head;
      co_await asio::async_read_until(stream, asio::dynamic_buffer(head), "\r\n\r\n",
                                      asio::redirect_error(asio::use_awaitable, ec));
      if (ec) continue;
      co_await asio::async_write(stream, asio::buffer(reply_), asio::redirect_error(asio::use_awaitable, ec));
      co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  std::string reply_;
  std::filesystem::path ca_;
  asio::io_context io_;
  asio::ssl::context tls_{asio::ssl::context::tls_server};
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(HttpClient, AnHttpsRequestNeverFollowsARedirectToPlainHttp) {
  Server target;
  target.reply("POST", "/elsewhere", Reply::json(200, R"({"token":"stolen"})"));
  TlsReplier service("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + target.base_url() +
                     "/elsewhere\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  Request post{.method = "POST", .url = service.base_url() + "/api/auth/electron/refresh", .body = R"({"token":"secret"})"};
  Limits trusting{.total = 5s};
  trusting.ca_file = service.ca_file().string();
  // The origin is trusted and answers: its redirect is the answer of a service route.
  auto answered = Client(test_engine(), trusting).send_blocking(post);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->status, 307);

  Limits follow = trusting;
  follow.follow_redirects = true;
  auto followed = Client(test_engine(), follow).send_blocking(post);
  EXPECT_FALSE(followed) << "an https request ended on plain http";
  EXPECT_TRUE(target.requests().empty()) << "the body went to plain http";
}

// Reads the first piece of a body, then drops the stream mid-body.
asio::awaitable<bool> read_first_then_drop(std::string url) {
  Request req{.url = url};
  Client client{test_engine(), Limits{}};
  auto s = co_await client.open(std::move(req));
  if (!s) co_return false;
  auto c = co_await (*s)->next();
  co_return c && *c && **c == "x";
}

TEST(HttpClient, StalledServerIsCutByTheLimitAndADroppedStreamIsLeftBehind) {
  Server server;
  Reply stall;
  stall.stall = true;
  server.reply("GET", "/stall", stall);
  auto r = Client(test_engine(), {.total = 200ms}).send_blocking({.url = server.base_url() + "/stall"});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text, HasSubstr("timed out after 200 ms"));

  Reply endless;
  endless.chunks = {{0ms, "x"}, {60000ms, "y"}};
  server.reply("GET", "/endless", endless);
  OneWorker worker;
  auto dropped = worker.start(read_first_then_drop(server.base_url() + "/endless"));
  ASSERT_EQ(dropped.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(dropped.get());
}

}  // namespace

namespace engine_tests {

using vrix::http::CancelSignal;
using vrix::http::Engine;

// Opens `url`, reports its first piece through `first`, then reads on until the body ends or fails:
// the failure's text, or "ended".
asio::awaitable<std::string> first_then_rest(Client client, std::string url, std::shared_ptr<CancelSignal> cancel,
                                             std::shared_ptr<std::promise<std::string>> first) {
  Request req{.url = url, .cancel = cancel};
  auto s = co_await client.open(std::move(req));
  if (!s) {
    first->set_value("");
    co_return s.error().text;
  }
  auto piece = co_await (*s)->next();
  first->set_value(piece && *piece ? **piece : std::string());
  for (;;) {
    auto c = co_await (*s)->next();
    if (!c) co_return c.error().text;
    if (!*c) co_return std::string("ended");
  }
}

asio::awaitable<bool> first_piece_then_drop(Client client, std::string url) {
  Request req{.url = url};
  auto s = co_await client.open(std::move(req));
  if (!s) co_return false;
  auto c = co_await (*s)->next();
  co_return c && *c && **c == "x";
}

class HttpEngine : public ::testing::Test {
 protected:
  HttpEngine() {
    Reply endless;
    endless.chunks = {{0ms, "x"}, {60000ms, "y"}};
    server.reply("GET", "/endless", endless);
    Reply stall;
    stall.stall = true;
    server.reply("GET", "/stall", stall);
    server.reply("GET", "/ok", Reply::json(200, R"({"ok":true})"));
  }
  std::string url(const char* path) const { return server.base_url() + path; }

  Server server;
  std::shared_ptr<Engine> engine = std::make_shared<Engine>();
  Client client{engine, Limits{.total = 120s}};
  OneWorker worker;
};

// A cancelled or dropped stream ends at once, frees its transfer and closes its connection (the
// next request needs a connection of its own); the sanitizer build checks that nothing leaks.
TEST_F(HttpEngine, CancellingOrDroppingMidBodyEndsTheTransferAtOnce) {
  auto cancel = std::make_shared<CancelSignal>();
  auto first = std::make_shared<std::promise<std::string>>();
  auto got_first = first->get_future();
  auto rest = worker.start(first_then_rest(client, url("/endless"), cancel, first));
  ASSERT_EQ(got_first.get(), "x");
  EXPECT_EQ(engine->transfers(), 1u);
  cancel->cancel();
  ASSERT_EQ(rest.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(rest.get(), "the request was cancelled");
  EXPECT_EQ(engine->transfers(), 0u);

  auto dropped = worker.start(first_piece_then_drop(client, url("/endless")));
  ASSERT_EQ(dropped.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(dropped.get());
  auto after = client.send_blocking({.url = url("/ok")});
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->body, R"({"ok":true})");
  EXPECT_EQ(engine->transfers(), 0u);
  EXPECT_EQ(server.accepted_connections(), 3u);
}

// Shutting down ends what is under way (a stream mid-body, a blocking send with no reply yet),
// returns once the thread is joined, and refuses later requests without sending them.
TEST_F(HttpEngine, ShutdownEndsEveryTransferAndRefusesLaterOnes) {
  auto first = std::make_shared<std::promise<std::string>>();
  auto got_first = first->get_future();
  auto stream = worker.start(first_then_rest(client, url("/endless"), nullptr, first));
  ASSERT_EQ(got_first.get(), "x");
  auto blocked = std::async(std::launch::async, [this] { return client.send_blocking({.url = url("/stall")}); });
  ASSERT_TRUE(server.wait_for_requests("/stall", 1));
  EXPECT_EQ(engine->transfers(), 2u);

  engine->shutdown();
  EXPECT_EQ(engine->transfers(), 0u);
  ASSERT_EQ(stream.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(stream.get(), "the request was cancelled");
  ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
  auto b = blocked.get();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "the request was cancelled");

  engine->shutdown();  // a second time does nothing
  auto later = client.send_blocking({.url = url("/ok")});
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "error sending request for url (" + url("/ok") + "): the HTTP client has shut down");
  EXPECT_TRUE(server.requests_to("/ok").empty());
}

// Each application owns its engine, and its exit path, once the event loop has ended, shuts it down
// after the runtime: a transfer still waiting for its reply ends as cancelled and later requests
// are refused unsent, while another application's engine serves on.
TEST(HttpApplicationEngine, TheExitPathEndsItsOwnEngineAndNoOther) {
  Server server;
  Reply stall;
  stall.stall = true;
  server.reply("GET", "/stall", stall);
  server.reply("GET", "/ok", Reply::json(200, "{}"));
  vrix::test::TestApp leaving;
  vrix::test::TestApp staying;
  const auto engine = leaving.app().state().get<Engine>();
  ASSERT_NE(engine, staying.app().state().get<Engine>());
  Client client{engine, Limits{.total = 120s}};
  auto blocked = std::async(std::launch::async, [&] { return client.send_blocking({.url = server.base_url() + "/stall"}); });
  ASSERT_TRUE(server.wait_for_requests("/stall", 1));

  leaving.app().request_exit(0);
  ASSERT_EQ(leaving.wait_exit(), 0);
  vrix::stop_background_work(leaving.app(), 5s);
  ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
  auto b = blocked.get();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "the request was cancelled");
  EXPECT_EQ(engine->transfers(), 0u);
  auto later = client.send_blocking({.url = server.base_url() + "/ok"});
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "error sending request for url (" + server.base_url() + "/ok): the HTTP client has shut down");
  EXPECT_TRUE(server.requests_to("/ok").empty());

  auto other = Client(staying.app().state().get<Engine>(), {.total = 5s}).send_blocking({.url = server.base_url() + "/ok"});
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(server.requests_to("/ok").size(), 1u);
}

// A client without an engine is a wiring fault, refused where it is made.
TEST(HttpApplicationEngine, AClientWithoutAnEngineIsRefused) {
  EXPECT_THROW(Client(nullptr), std::invalid_argument);
}

}  // namespace engine_tests
