#pragma once
// The HTTP client of every service request, on libcurl.
//
// A `Client` is its time limits and the `Engine` that carries its requests. Every transfer of an
// engine runs on the engine's one thread, so an asynchronous caller never blocks a worker of the
// runtime while it waits for the network, and requests to one origin reuse the open connection
// (and its DNS answer and TLS session). Headers are sent in the order given. The reply's body is
// either read whole (`send`) or handed over chunk by chunk as it arrives (`open`), with an idle
// limit and a total limit, for server-sent events.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/async/asio.hpp"

#include "base/json.hpp"
#include "base/result.hpp"

namespace vrix::http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The value of the first header named `name` (compared without regard to ASCII case).
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

// Refuses a request whose header names or values hold CR, LF or NUL: such a byte would end the
// header line early and let the rest of the value travel as headers of its own. The text names the
// header, never its value (which may be a credential).
Result<void> check_headers(const Headers& headers);

// The standard reason phrase of a status ("Unauthorized" for 401), or "<unknown status code>".
std::string_view reason_phrase(int status);
// The status as error texts show it: "401 Unauthorized".
std::string status_text(int status);

// Far beyond any JSON reply of the service.
inline constexpr std::uint64_t kDefaultMaxBody = 1024 * 1024;

struct Limits {
  // The whole request: connecting, sending and reading the complete reply.
  std::optional<std::chrono::milliseconds> total;
  // Connecting only.
  std::optional<std::chrono::milliseconds> connect;
  // The longest time without a byte from the server, once the request is under way.
  std::optional<std::chrono::milliseconds> idle;
  // The most body bytes a reply may bring (a streamed one in all); past it the request fails.
  std::uint64_t max_body = kDefaultMaxBody;
  // Redirects are followed only where a request asks for it, never from https to http. Service
  // routes keep the default: a redirect there would carry the token or its body elsewhere.
  bool follow_redirects = false;
  // Trust only the certificates of this PEM file instead of the system's store (a development
  // service with a certificate of its own); empty: the system's store.
  std::string ca_file;
};

class Transfer;

// Lets another task abandon a request under way, from any thread: the request (or the body still
// streaming) ends at once with "the request was cancelled" and the connection is closed. A signal
// raised before the request starts makes it fail without sending. One signal serves one request.
class CancelSignal {
 public:
  void cancel();
  bool cancelled() const;

 private:
  friend class Client;
  // Ties the signal to the transfer of its request (cancelling it at once when already raised).
  void attach(const std::shared_ptr<Transfer>& transfer);
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::weak_ptr<Transfer> transfer_;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent in this order, after the transport's own Host and Accept
  std::optional<std::string> body;
  // Optional: abandons the request when raised.
  std::shared_ptr<CancelSignal> cancel;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;

  bool success() const { return status >= 200 && status <= 299; }
  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

// The body parsed as JSON, or the client's error text for a body that is not JSON (an empty one too).
Result<json::Value> json_body(const Response& response);
Result<json::Value> json_body(std::string_view body);

// A failed request as the client saw it: the description (the same text the plain calls fail with)
// and whether the failure was a time limit and whether it happened while connecting.
struct Failure {
  std::string text;
  bool timeout = false;
  bool connect = false;
  // The caller's own deadline passed (not one of the client's limits).
  bool deadline = false;
};

// A point on the monotonic clock by which a wait must end.
using Deadline = std::chrono::steady_clock::time_point;
template <class T>
using Detailed = std::expected<T, Failure>;

// A reply whose body is still arriving.
class BodyStream {
 public:
  explicit BodyStream(std::shared_ptr<Transfer> transfer);
  ~BodyStream();  // abandons the transfer: the connection is closed
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  bool success() const { return status_ >= 200 && status_ <= 299; }

  // The next piece of the body as it arrived; none at the end of the body; an error when the
  // transfer failed or ran past its idle or total limit.
  boost::asio::awaitable<Result<std::optional<std::string>>> next();
  // The next piece, waiting until `deadline` at most (none: as long as the transfer lasts). A
  // deadline that passes is no failure: the transfer goes on and may be waited for again.
  struct Piece {
    enum class Kind { data, end, nothing_by_deadline };
    Kind kind;
    std::string bytes;
  };
  boost::asio::awaitable<Detailed<Piece>> next_until(std::optional<Deadline> deadline);

  // The rest of the body.
  boost::asio::awaitable<Result<std::string>> read_all();
  // What arrives of the body within `max_bytes` and `max_time`, cut at `max_bytes`; what arrived by
  // then is the answer. A transfer error fails it.
  boost::asio::awaitable<Result<std::string>> read_up_to(std::size_t max_bytes, std::chrono::milliseconds max_time);
  boost::asio::awaitable<Detailed<std::string>> read_all_detailed();

 private:
  std::shared_ptr<Transfer> transfer_;
  int status_ = 0;
  Headers headers_;
};

// The thread and the curl multi handle that carry the transfers of its clients.
//
// One multi handle on one thread owned here, rather than blocking transfers on the runtime's
// blocking pool sharing a curl share handle: a streamed reply (a chat answer, question detection)
// lasts as long as the stream, and on the pool each would hold one of its few threads for all that
// time, starving the keychain and file work the pool exists for; the multi handle carries any
// number of transfers on one thread, and its connection cache is what lets requests to one origin
// reuse a connection. Curl's own timers (total and connect limits) and the sockets wake the
// thread; a new transfer, a cancellation or the shutdown wakes it through curl's wake-up, so it
// never polls.
//
// One engine serves the whole program: the application creates it first thing in its build,
// registers it as a shared state and shuts it down on its exit path, after the runtime's own work
// has ended. Every client holds the engine it was given, so a request made after the shutdown (a
// worker still busy past the runtime's bound) fails with "the HTTP client has shut down" instead of
// reaching a destroyed engine; the engine goes when its last client does.
//
// Threads: every member may be called from any thread but the engine's own. Callbacks of curl run
// on the engine's thread and only hand data to the waiting side under the transfer's lock. The
// destructor (and `shutdown`) blocks until the engine's thread is joined: never run it on that
// thread, which holds no engine of its own.
class Engine {
 public:
  Engine();
  ~Engine();  // shuts down
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Ends every transfer under way or waiting with "the request was cancelled" (their connections
  // closed) and joins the thread; a request made afterwards fails without being sent. Idempotent.
  void shutdown();
  // Transfers waiting to start or under way: a transfer no longer counts once its waiters are told
  // it ended.
  std::size_t transfers() const;

 private:
  friend class Client;
  friend class Transfer;
  struct Core;
  // False once shut down.
  bool submit(const std::shared_ptr<Transfer>& transfer);

  std::shared_ptr<Core> core_;
  std::mutex join_mutex_;  // two shutdowns at once join the thread once
  std::thread thread_;
};

// Every request is checked with `check_headers` first; a refused one fails before anything is sent.
// A client is a value: its limits and its engine. Threads: any, but see `send_blocking`.
class Client {
 public:
  // `engine` carries the requests; a null one is a wiring fault (std::invalid_argument).
  explicit Client(std::shared_ptr<Engine> engine, Limits limits = {});
  const Limits& limits() const { return limits_; }

  // The whole exchange on the calling thread (never call it on a runtime worker).
  Result<Response> send_blocking(const Request& request) const;
  // The whole exchange; the transfer runs on the engine's thread and the caller resumes on its executor.
  boost::asio::awaitable<Result<Response>> send(Request request) const;
  // Waits for the reply's status and headers and hands back the body as it streams in.
  boost::asio::awaitable<Result<std::unique_ptr<BodyStream>>> open(Request request) const;
  // The same, telling a time-out and a connect failure apart.
  boost::asio::awaitable<Detailed<std::unique_ptr<BodyStream>>> open_detailed(Request request) const;
  // The same with a deadline for the reply's head: when it passes first, the request is abandoned and
  // the failure is marked `deadline` (and `timeout`).
  boost::asio::awaitable<Detailed<std::unique_ptr<BodyStream>>> open_detailed(Request request,
                                                                              std::optional<Deadline> head_deadline) const;

 private:
  // Hands the request to the engine (or fails it at once when the engine has shut down).
  // `streamed`: the reply is read piece by piece as it comes, and held back while too much waits unread.
  std::shared_ptr<Transfer> start(Request request, bool streamed = false) const;
  Limits limits_;
  std::shared_ptr<Engine> engine_;
};

}  // namespace vrix::http
