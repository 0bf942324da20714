#pragma once
// A local stand-in for the product's web service: an HTTP server on 127.0.0.1 that records every
// request exactly as it arrived (method, target, header order, body bytes) and answers with replies
// scripted per route: status, headers, body, a delay, a stall, or a body streamed in timed chunks.
//
// Routes are keyed by method and path (the target without its query). A route answers with the next
// queued reply when one is queued, else with its handler; unknown routes answer 404.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vrix::standin {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string path;
  std::string query;   // without the "?"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received, names as sent
  std::string body;    // the exact bytes

  // The value of the first header with this name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  // The header names in the order received, lower-cased.
  std::vector<std::string> header_names() const;
};

struct Chunk {
  std::chrono::milliseconds delay{0};  // waited before this chunk is written
  std::string data;
  // After this chunk nothing more is written; the connection stays open until the client leaves.
  bool stall = false;
  // Called on the server's thread just before the chunk is written (benchmarks time from there).
  std::function<void()> on_write;
};

struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // waited before anything is written
  bool stall = false;                  // nothing is ever written; the connection stays open
  std::vector<Chunk> chunks;           // when not empty: a chunked body of these pieces (then `body` is ignored)
  // With `chunks`: send this Content-Length and the pieces as the plain body instead of chunked
  // encoding, then close the connection (fewer bytes than announced make a truncated reply).
  std::optional<std::size_t> content_length;

  static Reply json(unsigned status, std::string body);
  Reply& with_header(std::string name, std::string value);
  Reply& after(std::chrono::milliseconds d);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class Server {
 public:
  // Binds 127.0.0.1 on `port` (0: a free port) and starts serving on threads of its own.
  explicit Server(unsigned short port = 0);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned short port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // The handler of a route, replacing an earlier one.
  void on(std::string method, std::string path, Handler handler);
  // Answers the route with `reply` from now on.
  void reply(std::string method, std::string path, Reply reply);
  // Answers the next request of the route with `reply` (queued replies are used in order, then the
  // route's handler).
  void queue(std::string method, std::string path, Reply reply);

  // Called with each request as it is recorded, on a thread of the server.
  void on_record(std::function<void(const RecordedRequest&)> observer);

  std::vector<RecordedRequest> requests() const;
  // TCP connections accepted so far (a client that reuses its connection opens one).
  std::size_t accepted_connections() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  // Waits until at least `count` requests to `path` have arrived; false when the time ran out.
  bool wait_for_requests(std::string_view path, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear_requests();

  // Stops serving; connections still open (stalled replies) are dropped.
  void stop();

 private:
  struct Impl;
  friend struct Impl;
  std::optional<Reply> choose(const RecordedRequest& request);
  void record(RecordedRequest request);

  std::shared_ptr<Impl> impl_;
  unsigned short port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_cv_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, std::deque<Reply>> queued_;
  std::vector<RecordedRequest> requests_;
  std::function<void(const RecordedRequest&)> observer_;
};

}  // namespace vrix::standin
