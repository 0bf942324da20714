/*
 * Accepts loopback TCP connections and runs one coroutine per connection, all on an io_context
 * driven by four threads. Each request is copied into a record, matched to a reply, stored for
 * later inspection, and then answered as a whole body, as pieces under a fixed Content-Length, or
 * as chunked pieces. One mutex guards the routes, queued replies, observer and stored requests,
 * since callers change and read them while the server's threads are serving. Stopping ends the
 * io_context and joins its threads, which abandons connections that are still waiting.
 */
#include <atomic>
#include "server.hpp"

// Boost 1.74's Asio uses std::exchange without including <utility> under C++23; include it first.
#include <utility>

#include <algorithm>
#include <cctype>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vrix::standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for the negative values a
// plain char can hold.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Builds the key shared by handlers_ and queued_, such as "GET /signin"; the method's case counts.
std::string route_key(std::string_view method, std::string_view path) {
  return std::string(method) + " " + std::string(path);
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto want = lower(name);
  for (const auto& [k, v] : headers)
    if (lower(k) == want) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) out.push_back(lower(k));
  return out;
}

Reply Reply::json(unsigned status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

// Appends without replacing, so a name given twice is sent twice.
Reply& Reply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::after(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}

struct Server::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;
  bool stopped = false;
  std::atomic<std::size_t> accepted{0};

  asio::awaitable<void> accept_loop(Server* server) {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      // Each streamed piece goes out when written, as a service's event stream does, rather than
      // waiting for the client's acknowledgement of the one before.
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      ++accepted;
      // Each connection gets its own coroutine, so a delayed or stalled reply does not keep the
      // loop from accepting the next client.
      asio::co_spawn(io, serve(server, std::move(socket)), asio::detached);
    }
  }

  static asio::awaitable<void> wait(std::chrono::milliseconds d) {
    if (d.count() <= 0) co_return;
    asio::steady_timer t(co_await asio::this_coro::executor);
    t.expires_after(d);
    co_await t.async_wait(asio::use_awaitable);
  }

  // Holds the connection open without another byte until the server stops or the client leaves.
  static asio::awaitable<void> hold(tcp::socket& socket) {
    char byte;
    boost::system::error_code ec;
    // The error goes into ec instead of being thrown, so a client that leaves simply ends the
    // wait.
    co_await socket.async_read_some(asio::buffer(&byte, 1), asio::redirect_error(asio::use_awaitable, ec));
  }

  static asio::awaitable<void> serve(Server* server, tcp::socket socket) {
    // Lives outside the loop because a read may take in bytes of the next request, which must
    // still be there for the next pass.
    beast::flat_buffer buffer;
    try {
      for (;;) {
        // A parser handles a single message, so each request needs a new one.
        bhttp::request_parser<bhttp::string_body> parser;
        // Replaces Beast's smaller default limit with 64 MiB; a larger body makes the read throw,
        // which drops the connection.
        parser.body_limit(64 * 1024 * 1024);
        co_await bhttp::async_read(socket, buffer, parser, asio::use_awaitable);
        auto& req = parser.get();

        RecordedRequest rec;
        rec.method = std::string(req.method_string());
        rec.target = std::string(req.target());
        auto q = rec.target.find('?');
        // For "/a?b=1" this gives path "/a" and query "b=1"; without a "?", q is npos and substr
        // keeps the whole target.
        rec.path = rec.target.substr(0, q);
        if (q != std::string::npos) rec.query = rec.target.substr(q + 1);
        for (const auto& f : req) rec.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        rec.body = req.body();
        bool keep_alive = req.keep_alive();
        unsigned version = req.version();

        // Choosing comes before recording, so whoever is woken by the record knows that the
        // route's handler has already returned. A handler that throws leaves the request
        // unrecorded and ends the connection.
        auto chosen = server->choose(rec);
        server->record(rec);
        Reply reply = chosen ? std::move(*chosen) : Reply::json(404, R"({"error":"not_found"})");

        co_await wait(reply.delay);
        if (reply.stall) {
          co_await hold(socket);
          // Leaves without the shutdown below; the socket is closed when the coroutine's frame is
          // destroyed.
          co_return;
        }

        if (reply.chunks.empty()) {
          bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(reply.status), version};
          // insert keeps repeated names, where set would leave just the last value.
          for (const auto& [k, v] : reply.headers) res.insert(k, v);
          res.body() = reply.body;
          res.keep_alive(keep_alive);
          res.prepare_payload();
          co_await bhttp::async_write(socket, res, asio::use_awaitable);
        } else if (reply.content_length) {
          bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(reply.status), version};
          for (const auto& [k, v] : reply.headers) res.insert(k, v);
          res.content_length(*reply.content_length);
          // The announced length may not match the pieces, so the connection cannot carry another
          // request and is closed after them.
          res.keep_alive(false);
          // With an empty body the serializer writes the header alone, and the pieces are then
          // written by hand.
          bhttp::response_serializer<bhttp::empty_body> sr{res};
          co_await bhttp::async_write_header(socket, sr, asio::use_awaitable);
          for (const auto& c : reply.chunks) {
            // Delays add up: pieces with delays of 100 and 50 ms go out about 100 and 150 ms after
            // the header.
            co_await wait(c.delay);
            if (!c.data.empty()) co_await asio::async_write(socket, asio::buffer(c.data), asio::use_awaitable);
            if (c.stall) {
              co_await hold(socket);
              co_return;
            }
          }
          break;
        } else {
          bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(reply.status), version};
          for (const auto& [k, v] : reply.headers) res.insert(k, v);
          res.keep_alive(keep_alive);
          res.chunked(true);
          bhttp::response_serializer<bhttp::empty_body> sr{res};
          co_await bhttp::async_write_header(socket, sr, asio::use_awaitable);
          for (const auto& c : reply.chunks) {
            co_await wait(c.delay);
            if (c.on_write) c.on_write();
            // A chunk of size zero would mark the end of the body, so an empty piece is not
            // written and serves just as a pause or a stall.
            if (!c.data.empty())
              co_await asio::async_write(socket, bhttp::make_chunk(asio::buffer(c.data)), asio::use_awaitable);
            if (c.stall) {
              co_await hold(socket);
              co_return;
            }
          }
          // The closing zero-size chunk tells the client that the body is complete, which lets the
          // connection be reused.
          co_await asio::async_write(socket, bhttp::make_chunk_last(), asio::use_awaitable);
        }
        if (!keep_alive) break;
      }
    } catch (const std::exception&) {
      // The client went away or sent something that is not HTTP: drop the connection.
    }
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
  }
};

Server::Server(unsigned short port) : impl_(std::make_shared<Impl>()) {
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  // Read back after the bind, because with port 0 the system picks the number.
  port_ = impl_->acceptor.local_endpoint().port();
  // The accept loop is queued before the threads start; without pending work, run() would return
  // at once. Handlers can run on several threads at the same time, so any state they share needs
  // its own lock.
  asio::co_spawn(impl_->io, impl_->accept_loop(this), asio::detached);
  for (int i = 0; i < 4; ++i) impl_->threads.emplace_back([impl = impl_] { impl->io.run(); });
}

Server::~Server() { stop(); }

// A repeated call does nothing, so the destructor may follow an explicit stop. It must not be
// called from a handler or observer, since a server thread cannot join itself.
void Server::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

std::string Server::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void Server::on(std::string method, std::string path, Handler handler) {
  std::lock_guard l(mutex_);
  handlers_[route_key(method, path)] = std::move(handler);
}

void Server::reply(std::string method, std::string path, Reply r) {
  // The handler holds the reply and returns a copy for each request, so the route can answer any
  // number of times.
  on(std::move(method), std::move(path), [r = std::move(r)](const RecordedRequest&) { return r; });
}

void Server::queue(std::string method, std::string path, Reply r) {
  std::lock_guard l(mutex_);
  queued_[route_key(method, path)].push_back(std::move(r));
}

// Takes a queued reply first, then falls back to the handler; nullopt means the route has neither,
// which serve turns into a 404.
std::optional<Reply> Server::choose(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard l(mutex_);
    auto key = route_key(request.method, request.path);
    // A used-up queue stays in the map, hence the check for empty as well as for a missing key.
    if (auto q = queued_.find(key); q != queued_.end() && !q->second.empty()) {
      Reply r = std::move(q->second.front());
      q->second.pop_front();
      return r;
    }
    auto h = handlers_.find(key);
    if (h == handlers_.end()) return std::nullopt;
    handler = h->second;
  }
  // Runs on a copy after the lock is released, so a handler may itself call functions that take
  // mutex_, such as queue or requests.
  return handler(request);
}

void Server::on_record(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard l(mutex_);
  observer_ = std::move(observer);
}

void Server::record(RecordedRequest request) {
  {
    std::lock_guard l(mutex_);
    // The observer runs with mutex_ held, so calls come in the order of requests_, but it must not
    // call a function of this server that locks the mutex, or it would deadlock.
    if (observer_) observer_(request);
    requests_.push_back(std::move(request));
  }
  recorded_cv_.notify_all();
}

std::size_t Server::accepted_connections() const { return impl_->accepted.load(); }

std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard l(mutex_);
  return requests_;
}

std::vector<RecordedRequest> Server::requests_to(std::string_view path) const {
  std::lock_guard l(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

bool Server::wait_for_requests(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock l(mutex_);
  // The count is taken anew at each wake-up and covers what is stored now, so clear_requests
  // starts it again from zero. A count of 0 holds at once.
  return recorded_cv_.wait_for(l, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                  [&](const RecordedRequest& r) { return r.path == path; })) >= count;
  });
}

void Server::clear_requests() {
  std::lock_guard l(mutex_);
  requests_.clear();
}

}  // namespace vrix::standin
