#include "base/http.hpp"

#include <stdexcept>

#include "base/async/resumer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace vrix::http {

namespace asio = boost::asio;
using namespace std::chrono;

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const auto& h : headers)
    if (same(h.name, name)) return h.value;
  return std::nullopt;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

Result<void> check_headers(const Headers& headers) {
  constexpr std::string_view kUnsafe("\r\n\0", 3);
  for (const auto& h : headers) {
    if (h.name.find_first_of(kUnsafe) == std::string::npos && h.value.find_first_of(kUnsafe) == std::string::npos) continue;
    std::string shown = h.name;
    std::replace_if(shown.begin(), shown.end(), [&](char c) { return kUnsafe.find(c) != std::string_view::npos; }, '?');
    return fail(fmt::format("error building request: header `{}` holds a line break or NUL", shown));
  }
  return {};
}

std::string status_text(int status) { return fmt::format("{} {}", status, reason_phrase(status)); }

Result<json::Value> json_body(std::string_view body) {
  auto parsed = json::parse(body);
  // The parser's own message quotes the body, which may hold a credential: say only what failed.
  if (!parsed)
    return fail(body.empty() ? std::string("error decoding response body: the body is empty")
                             : fmt::format("error decoding response body: not valid JSON ({} bytes)", body.size()));
  return std::move(parsed->value);
}

Result<json::Value> json_body(const Response& response) { return json_body(response.body); }

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// True once the transfer's connection was made (TCP, and TLS for https).
bool connected(CURL* easy) {
  curl_off_t at = 0;
  curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &at);
  if (at > 0) return true;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &at);
  char* scheme = nullptr;
  curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
  const bool tls = scheme && (std::string_view(scheme) == "HTTPS" || std::string_view(scheme) == "https");
  return at > 0 && !tls;
}

std::string trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

// A restarted program must not inherit a connection that was open when it started.
int close_on_exec(void*, curl_socket_t fd, curlsocktype) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return CURL_SOCKOPT_OK;
}

constexpr std::string_view kCancelled = "the request was cancelled";

}  // namespace

// How a transfer ended, as its waiters see it.
struct Outcome {
  std::optional<std::string> error;
  bool timed_out = false;
  bool connect_failed = false;
};

// The engine's state shared with its thread and with the transfers (which wake it when cancelled).
struct Engine::Core {
  // Lock order: a transfer's lock is never held while this one is taken, nor the other way round.
  std::mutex mutex;
  // Set while the thread may poll it; cleared under the lock before it is cleaned up, so that a
  // late wake-up never touches a freed handle.
  CURLM* multi = nullptr;
  // Only the thread touches these after construction.
  CURLM* owned_multi = nullptr;
  CURLSH* share = nullptr;
  bool stopping = false;
  std::vector<std::shared_ptr<Transfer>> incoming;
  std::size_t transfers = 0;  // waiting to start or under way

  // Under `mutex`.
  void wake() {
    if (multi) curl_multi_wakeup(multi);
  }
  void run();
  // Ends a transfer the thread has let go of.
  void end(const std::shared_ptr<Transfer>& t, Outcome outcome);
};

// A resumption that may be called from two sides (a transfer's wake-up, a deadline timer); the
// first call resumes, the later one does nothing.
template <class Resume>
struct OnceResume {
  std::mutex mutex;
  std::optional<Resume> resume;
  void fire() {
    std::optional<Resume> r;
    {
      std::lock_guard l(mutex);
      if (!resume) return;
      r.emplace(std::move(*resume));
      resume.reset();
    }
    (*r)();
  }
};

// One request on the wire, shared by the engine's thread that drives it and the side that reads
// its result.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(Request request, Limits limits, std::shared_ptr<Engine::Core> engine, bool streamed)
      : request_(std::move(request)), limits_(limits), engine_(std::move(engine)), streamed_(streamed) {}
  ~Transfer() {
    // Only a transfer the engine never took still holds its handles here.
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(list_);
  }

  // From any thread: the engine drops the transfer on its next turn.
  void cancel() {
    {
      std::lock_guard l(mutex_);
      cancelled_ = true;
    }
    std::lock_guard l(engine_->mutex);
    engine_->wake();
  }
  bool cancel_requested() {
    std::lock_guard l(mutex_);
    return cancelled_;
  }

  // On the engine's thread: builds the easy handle and adds it to `multi`; an error text when
  // curl could not make the handle.
  std::optional<std::string> begin(CURLM* multi, CURLSH* share);
  // On the engine's thread: takes the handle out of `multi` (closing its connection when the reply
  // was not complete).
  void release(CURLM* multi);
  // On the engine's thread: what a transfer curl ended with `result` comes to.
  Outcome outcome(CURLcode result);
  // On the engine's thread: the idle failure once no byte came for the idle limit.
  std::optional<Outcome> idle_expired(steady_clock::time_point now);

  // A streamed reply is paused once this much waits unread, and resumed once the reader has brought
  // it back to the lower mark: a peer that sends faster than the reader takes holds a few MB, not
  // everything it sent.
  static constexpr std::size_t kPauseAbove = 4 * 1024 * 1024;
  static constexpr std::size_t kResumeAtOrBelow = 1024 * 1024;
  // How long the idle limit leaves from `now` (none: no idle limit).
  std::optional<steady_clock::duration> idle_left(steady_clock::time_point now) const {
    if (!limits_.idle) return std::nullopt;
    return std::max<steady_clock::duration>(steady_clock::duration::zero(), *limits_.idle - (now - last_activity_));
  }
  CURL* easy() const { return easy_; }
  const std::string& url() const { return request_.url; }

  // The transfer is over: waiters learn it.
  void finish(Outcome outcome) {
    std::unique_lock l(mutex_);
    if (!head_ && !outcome.error) {
      head_ = true;
      status_ = pending_status_;
      headers_ = pending_headers_;
    }
    finished_ = true;
    timed_out_ = outcome.error.has_value() && outcome.timed_out;
    connect_failed_ = outcome.error.has_value() && outcome.connect_failed;
    error_ = std::move(outcome.error);
    finished_cv_.notify_all();
    notify(l);
  }

  // Blocks the calling thread (never a runtime worker, never the engine's) until the transfer is over.
  void wait_finished() {
    std::unique_lock l(mutex_);
    finished_cv_.wait(l, [&] { return finished_; });
  }

  // Waits until `ready()` (checked under the lock) holds, then resumes on the caller's executor.
  template <class Ready>
  asio::awaitable<void> wait_until(Ready ready) {
    for (;;) {
      {
        std::lock_guard l(mutex_);
        if (ready()) co_return;
      }
      co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
          [this](auto handler) {
            auto resume = async::resumer(std::move(handler));
            std::unique_lock l(mutex_);
            if (changed_since_wait_) {
              changed_since_wait_ = false;
              l.unlock();
              resume();
              return;
            }
            waiter_ = std::move(resume);
            ++waiter_generation_;
          },
          asio::use_awaitable);
    }
  }

  // The same with a deadline: false when it passed before `ready()` held. The timer runs on a
  // strand of the caller's executor; whichever of it and the transfer's wake-up comes first resumes
  // the caller, once.
  template <class Ready>
  asio::awaitable<bool> wait_until(Ready ready, steady_clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
      {
        std::lock_guard l(mutex_);
        if (ready()) co_return true;
      }
      if (steady_clock::now() >= deadline) co_return false;
      co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
          [this, executor, deadline](auto handler) {
            auto resume = async::resumer(std::move(handler));
            using Once = OnceResume<decltype(resume)>;
            auto once = std::make_shared<Once>();
            once->resume.emplace(std::move(resume));
            auto strand = asio::make_strand(executor);
            auto timer = std::make_shared<asio::basic_waitable_timer<steady_clock, asio::wait_traits<steady_clock>,
                                                                     decltype(strand)>>(strand, deadline);
            std::unique_lock l(mutex_);
            if (changed_since_wait_) {
              changed_since_wait_ = false;
              l.unlock();
              once->fire();
              return;
            }
            waiter_ = [once, timer] {
              asio::post(timer->get_executor(), [timer] { timer->cancel(); });
              once->fire();
            };
            const std::uint64_t generation = ++waiter_generation_;
            // Taken while the lock is held: once it is released the wake-up may resume the caller on
            // another thread, whose frame (and this initiation's captures in it) is then gone.
            std::weak_ptr<Transfer> weak = weak_from_this();
            l.unlock();
            timer->async_wait([once, generation, weak = std::move(weak)](const boost::system::error_code& ec) {
              if (ec) return;
              // The wake-up is left behind no longer (unless a later wait replaced it): it would
              // post to this caller's executor after the caller has moved on.
              if (auto self = weak.lock()) {
                std::lock_guard guard(self->mutex_);
                if (self->waiter_generation_ == generation) self->waiter_ = nullptr;
              }
              once->fire();
            });
          },
          asio::use_awaitable);
    }
  }

  // Readers, under the lock.
  bool head_ready() const { return head_ || finished_; }
  bool data_ready() const { return !chunks_.empty() || finished_; }

  std::mutex& mutex() { return mutex_; }
  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  bool finished() const { return finished_; }
  const std::optional<std::string>& error() const { return error_; }
  Failure failure() const { return Failure{error_.value_or(std::string()), timed_out_, connect_failed_}; }
  bool head_delivered() const { return head_; }
  std::deque<std::string>& chunks() { return chunks_; }

  // Under the lock: the reader takes the first queued piece. Once the queue of a paused transfer has
  // drained far enough, `resume` is set: the caller, its lock released, asks the engine to resume.
  std::string take_front(bool& resume) {
    std::string c = std::move(chunks_.front());
    chunks_.pop_front();
    queued_bytes_ -= c.size();
    if (paused_ && !resume_asked_ && queued_bytes_ <= kResumeAtOrBelow) resume_asked_ = resume = true;
    return c;
  }
  // Not under the lock (the engine's lock is never taken inside a transfer's).
  void ask_resume() {
    std::lock_guard l(engine_->mutex);
    engine_->wake();
  }
  // On the engine's thread: resumes a paused transfer whose reader asked for it. curl may hand over
  // what it held back at once, from inside this call.
  void resume_if_asked() {
    {
      std::lock_guard l(mutex_);
      if (!resume_asked_) return;
      resume_asked_ = false;
      paused_ = false;
    }
    last_activity_ = steady_clock::now();  // the wait was the reader's, not the peer's
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }
  bool paused() {
    std::lock_guard l(mutex_);
    return paused_;
  }

 private:
  static size_t on_header(char* data, size_t size, size_t n, void* self);
  static size_t on_body(char* data, size_t size, size_t n, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  // Under the lock: wake whoever waits.
  void notify(std::unique_lock<std::mutex>& l) {
    auto w = std::move(waiter_);
    waiter_ = nullptr;
    if (w) {
      l.unlock();
      w();
    } else {
      changed_since_wait_ = true;
    }
  }
  void deliver_head(std::unique_lock<std::mutex>& l) {
    if (head_) return;
    head_ = true;
    status_ = pending_status_;
    headers_ = pending_headers_;
    notify(l);
  }
  std::string describe(CURLcode code) const;
  // On the engine's thread, the only writer of `head_`.
  bool head_delivered_unlocked() const { return head_; }

  Request request_;
  Limits limits_;
  const std::shared_ptr<Engine::Core> engine_;

  // Only the engine's thread touches these.
  CURL* easy_ = nullptr;
  curl_slist* list_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {};
  int pending_status_ = 0;
  Headers pending_headers_;
  steady_clock::time_point last_activity_;
  std::uint64_t body_bytes_ = 0;
  bool too_large_ = false;
  const bool streamed_;  // read piece by piece by a BodyStream (a whole reply is only read at its end)

  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool cancelled_ = false;
  bool head_ = false;
  bool finished_ = false;
  bool changed_since_wait_ = false;
  int status_ = 0;
  Headers headers_;
  std::deque<std::string> chunks_;
  std::size_t queued_bytes_ = 0;  // in chunks_
  bool paused_ = false;
  bool resume_asked_ = false;
  std::optional<std::string> error_;
  bool timed_out_ = false;
  bool connect_failed_ = false;
  std::move_only_function<void()> waiter_;
  std::uint64_t waiter_generation_ = 0;  // raised by each wait with a deadline
};

size_t Transfer::on_header(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  std::string_view line(data, size * n);
  t->last_activity_ = steady_clock::now();
  if (line.starts_with("HTTP/")) {
    // A new reply head (after an interim 1xx or a redirect): start over.
    t->pending_headers_.clear();
    auto sp = line.find(' ');
    t->pending_status_ = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  if (line == "\r\n" || line == "\n") {
    bool interim = t->pending_status_ >= 100 && t->pending_status_ < 200;
    bool redirect = t->limits_.follow_redirects && t->pending_status_ >= 300 && t->pending_status_ < 400 &&
                    find_header(t->pending_headers_, "location").has_value();
    if (!interim && !redirect) {
      std::unique_lock l(t->mutex_);
      t->deliver_head(l);
    }
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos)
    t->pending_headers_.push_back(Header{trim_line(line.substr(0, colon)), trim_line(line.substr(colon + 1))});
  return size * n;
}

size_t Transfer::on_body(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  t->last_activity_ = steady_clock::now();
  {
    // Held back by curl, and handed over again once resumed: nothing is counted or kept yet.
    std::lock_guard l(t->mutex_);
    if (t->cancelled_) return 0;
    if (t->streamed_ && t->queued_bytes_ > kPauseAbove) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
  }
  t->body_bytes_ += size * n;
  if (t->body_bytes_ > t->limits_.max_body) {
    t->too_large_ = true;
    return 0;  // curl ends the transfer with a write error
  }
  std::unique_lock l(t->mutex_);
  if (t->cancelled_) return 0;
  t->deliver_head(l);
  if (!l.owns_lock()) l.lock();
  t->chunks_.emplace_back(data, size * n);
  t->queued_bytes_ += size * n;
  t->notify(l);
  return size * n;
}

int Transfer::on_progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(p);
  std::lock_guard l(t->mutex_);
  return t->cancelled_ ? 1 : 0;
}

std::string Transfer::describe(CURLcode code) const {
  std::string detail;
  if (code == CURLE_OPERATION_TIMEDOUT && limits_.total)
    detail = fmt::format("operation timed out after {} ms", limits_.total->count());
  else if (*errbuf_)
    detail = errbuf_;
  else
    detail = curl_easy_strerror(code);
  return fmt::format("error sending request for url ({}): {}", request_.url, detail);
}

std::optional<std::string> Transfer::begin(CURLM* multi, CURLSH* share) {
  easy_ = curl_easy_init();
  if (!easy_) return fmt::format("error building the HTTP client for url ({})", request_.url);
  CURL* easy = easy_;

  for (const auto& h : request_.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    list_ = curl_slist_append(list_, line.c_str());
  }
  // Never wait for a "100 Continue" before sending a body.
  list_ = curl_slist_append(list_, "Expect:");

  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &close_on_exec);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  if (limits_.follow_redirects) {
    // An https request stays on https through every redirect.
    const bool https = request_.url.size() >= 8 && std::equal(request_.url.begin(), request_.url.begin() + 8, "https://",
                                                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  } else {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (!limits_.ca_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, limits_.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  if (share) curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  if (limits_.total) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, limits_.total->count())));
  if (limits_.connect)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, limits_.connect->count())));

  if (request_.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request_.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  }
  if (request_.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body->data());
    if (request_.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  } else if (request_.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }

  last_activity_ = steady_clock::now();
  if (CURLMcode mc = curl_multi_add_handle(multi, easy); mc != CURLM_OK) {
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
    return fmt::format("error sending request for url ({}): {}", request_.url, curl_multi_strerror(mc));
  }
  return std::nullopt;
}

void Transfer::release(CURLM* multi) {
  if (!easy_) return;
  curl_multi_remove_handle(multi, easy_);
  curl_easy_cleanup(easy_);
  easy_ = nullptr;
  curl_slist_free_all(list_);
  list_ = nullptr;
}

Outcome Transfer::outcome(CURLcode result) {
  if (result == CURLE_OK) return {};
  Outcome o;
  o.timed_out = result == CURLE_OPERATION_TIMEDOUT;
  o.connect_failed = result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
                     result == CURLE_COULDNT_RESOLVE_PROXY || (o.timed_out && !connected(easy_));
  if (cancel_requested())
    o.error = std::string(kCancelled);
  else if (too_large_)
    o.error = fmt::format("error reading response body: the reply is larger than {} bytes", limits_.max_body);
  else if (head_delivered_unlocked() && result != CURLE_OPERATION_TIMEDOUT)
    o.error = fmt::format("error reading response body: {}", *errbuf_ ? errbuf_ : curl_easy_strerror(result));
  else
    o.error = describe(result);
  return o;
}

std::optional<Outcome> Transfer::idle_expired(steady_clock::time_point now) {
  if (!limits_.idle) return std::nullopt;
  // A paused reply waits on its reader: no idle limit runs meanwhile.
  if (paused()) {
    last_activity_ = now;
    return std::nullopt;
  }
  if (now - last_activity_ < *limits_.idle) return std::nullopt;
  Outcome o;
  o.timed_out = true;
  o.connect_failed = !head_delivered_unlocked() && !connected(easy_);
  o.error = head_delivered_unlocked()
                ? fmt::format("error reading response body: no data for {} ms", limits_.idle->count())
                : fmt::format("error sending request for url ({}): no reply for {} ms", request_.url, limits_.idle->count());
  return o;
}

void Engine::Core::end(const std::shared_ptr<Transfer>& t, Outcome outcome) {
  {
    std::lock_guard l(mutex);
    --transfers;
  }
  t->finish(std::move(outcome));
}

// The engine's thread: adopts new transfers, drops cancelled ones, lets curl move every socket on,
// hands finished transfers to their waiters, and applies the idle limits curl does not know.
void Engine::Core::run() {
  std::vector<std::shared_ptr<Transfer>> active;
  auto drop = [&](std::size_t i, Outcome o) {
    auto t = std::move(active[i]);
    active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
    t->release(owned_multi);
    end(t, std::move(o));
  };
  for (;;) {
    std::vector<std::shared_ptr<Transfer>> arrived;
    bool stop;
    {
      std::lock_guard l(mutex);
      arrived.swap(incoming);
      stop = stopping;
    }
    for (auto& t : arrived) {
      if (stop || t->cancel_requested()) {
        end(t, Outcome{std::string(kCancelled)});
        continue;
      }
      if (auto error = t->begin(owned_multi, share)) {
        end(t, Outcome{std::move(error)});
        continue;
      }
      active.push_back(std::move(t));
    }
    if (stop) break;
    for (std::size_t i = active.size(); i-- > 0;)
      if (active[i]->cancel_requested()) drop(i, Outcome{std::string(kCancelled)});
    for (const auto& t : active) t->resume_if_asked();

    int running = 0;
    if (CURLMcode mc = curl_multi_perform(owned_multi, &running); mc != CURLM_OK) {
      while (!active.empty()) {
        const std::string url = active.back()->url();
        drop(active.size() - 1, Outcome{fmt::format("error sending request for url ({}): {}", url, curl_multi_strerror(mc))});
      }
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(owned_multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = std::find_if(active.begin(), active.end(), [&](const auto& t) { return t->easy() == msg->easy_handle; });
      if (it == active.end()) continue;
      const CURLcode result = msg->data.result;  // `msg` is gone once the handle is removed
      auto i = static_cast<std::size_t>(it - active.begin());
      drop(i, active[i]->outcome(result));
    }

    const auto now = steady_clock::now();
    // Nothing to wait for: curl_multi_poll sleeps until a wake-up (and curl shortens the wait for
    // timers of its own, such as the total and connect limits).
    auto wait = std::chrono::duration_cast<steady_clock::duration>(hours(1));
    for (std::size_t i = active.size(); i-- > 0;) {
      if (auto idle = active[i]->idle_expired(now)) {
        drop(i, std::move(*idle));
        continue;
      }
      if (auto left = active[i]->idle_left(now)) wait = std::min(wait, *left);
    }
    const auto ms = std::max<long long>(1, duration_cast<milliseconds>(wait).count() + 1);
    curl_multi_poll(owned_multi, nullptr, 0, static_cast<int>(ms), nullptr);
  }
  for (std::size_t i = active.size(); i-- > 0;) drop(i, Outcome{std::string(kCancelled)});
  {
    std::lock_guard l(mutex);
    multi = nullptr;
  }
  curl_multi_cleanup(owned_multi);
  owned_multi = nullptr;
  if (share) curl_share_cleanup(share);
  share = nullptr;
  // The TLS library's state of this thread goes with it: the program may end as soon as the
  // thread is joined, and a thread that ends after that leaves the state behind.
  OPENSSL_thread_stop();
}

Engine::Engine() : core_(std::make_shared<Core>()) {
  global_init();
  core_->owned_multi = curl_multi_init();
  core_->share = curl_share_init();
  // The multi handle keeps the connection and DNS caches of all its transfers; TLS sessions are kept
  // per easy handle unless shared, so a new connection to a known origin resumes its session.
  if (core_->share) curl_share_setopt(core_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (!core_->owned_multi) {
    core_->stopping = true;
    return;
  }
  core_->multi = core_->owned_multi;
  thread_ = std::thread([core = core_] { core->run(); });
}

Engine::~Engine() { shutdown(); }

void Engine::shutdown() {
  {
    std::lock_guard l(core_->mutex);
    core_->stopping = true;
    core_->wake();
  }
  std::lock_guard l(join_mutex_);
  if (thread_.joinable()) thread_.join();
  if (!core_->owned_multi && core_->share) {
    curl_share_cleanup(core_->share);
    core_->share = nullptr;
  }
}

std::size_t Engine::transfers() const {
  std::lock_guard l(core_->mutex);
  return core_->transfers;
}

bool Engine::submit(const std::shared_ptr<Transfer>& t) {
  std::lock_guard l(core_->mutex);
  if (core_->stopping) return false;
  core_->incoming.push_back(t);
  ++core_->transfers;
  core_->wake();
  return true;
}

Client::Client(std::shared_ptr<Engine> engine, Limits limits) : limits_(limits), engine_(std::move(engine)) {
  if (!engine_) throw std::invalid_argument("an HTTP client needs an engine");
}

std::shared_ptr<Transfer> Client::start(Request request, bool streamed) const {
  Engine& engine = *engine_;
  auto cancel = request.cancel;
  auto t = std::make_shared<Transfer>(std::move(request), limits_, engine.core_, streamed);
  if (cancel) cancel->attach(t);
  if (!engine.submit(t)) t->finish(Outcome{fmt::format("error sending request for url ({}): the HTTP client has shut down", t->url())});
  return t;
}

void CancelSignal::cancel() {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard l(mutex_);
    cancelled_ = true;
    t = transfer_.lock();
  }
  if (t) t->cancel();
}

bool CancelSignal::cancelled() const {
  std::lock_guard l(mutex_);
  return cancelled_;
}

void CancelSignal::attach(const std::shared_ptr<Transfer>& transfer) {
  bool already;
  {
    std::lock_guard l(mutex_);
    transfer_ = transfer;
    already = cancelled_;
  }
  if (already) transfer->cancel();
}

namespace {

Result<Response> collect(Transfer& t) {
  std::lock_guard l(t.mutex());
  if (t.error()) return fail(*t.error());
  Response r;
  r.status = t.status();
  r.headers = t.headers();
  for (auto& c : t.chunks()) r.body += c;
  t.chunks().clear();
  return r;
}

}  // namespace

Result<Response> Client::send_blocking(const Request& request) const {
  VRIX_TRY(check_headers(request.headers));
  auto t = start(request);
  t->wait_finished();
  return collect(*t);
}

asio::awaitable<Result<Response>> Client::send(Request request) const {
  VRIX_CO_TRY_VOID(check_headers(request.headers));
  auto t = start(std::move(request));
  co_await t->wait_until([&] { return t->finished(); });
  co_return collect(*t);
}

asio::awaitable<Result<std::unique_ptr<BodyStream>>> Client::open(Request request) const {
  auto opened = co_await open_detailed(std::move(request));
  if (!opened) co_return fail(std::move(opened.error().text));
  co_return std::move(*opened);
}

asio::awaitable<Detailed<std::unique_ptr<BodyStream>>> Client::open_detailed(Request request) const {
  co_return co_await open_detailed(std::move(request), std::nullopt);
}

asio::awaitable<Detailed<std::unique_ptr<BodyStream>>> Client::open_detailed(Request request,
                                                                              std::optional<Deadline> head_deadline) const {
  if (auto ok = check_headers(request.headers); !ok) co_return std::unexpected(Failure{ok.error().text, false, false});
  const std::string url = request.url;
  auto t = start(std::move(request), true);
  if (head_deadline) {
    if (!co_await t->wait_until([&] { return t->head_ready(); }, *head_deadline)) {
      t->cancel();
      co_return std::unexpected(Failure{fmt::format("error sending request for url ({}): no response headers by the deadline", url),
                                        true, false, true});
    }
  } else {
    co_await t->wait_until([&] { return t->head_ready(); });
  }
  {
    std::lock_guard l(t->mutex());
    if (!t->head_delivered() && t->error()) co_return std::unexpected(t->failure());
  }
  co_return std::make_unique<BodyStream>(t);
}

BodyStream::BodyStream(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {
  std::lock_guard l(transfer_->mutex());
  status_ = transfer_->status();
  headers_ = transfer_->headers();
}

BodyStream::~BodyStream() { transfer_->cancel(); }

asio::awaitable<Result<std::optional<std::string>>> BodyStream::next() {
  co_await transfer_->wait_until([&] { return transfer_->data_ready(); });
  bool resume = false;
  std::optional<std::string> piece;
  {
    std::lock_guard l(transfer_->mutex());
    if (!transfer_->chunks().empty()) {
      piece = transfer_->take_front(resume);
    } else if (transfer_->error()) {
      co_return fail(*transfer_->error());
    }
  }
  if (resume) transfer_->ask_resume();
  co_return piece;
}

asio::awaitable<Detailed<BodyStream::Piece>> BodyStream::next_until(std::optional<Deadline> deadline) {
  if (deadline) {
    if (!co_await transfer_->wait_until([&] { return transfer_->data_ready(); }, *deadline))
      co_return Piece{Piece::Kind::nothing_by_deadline, {}};
  } else {
    co_await transfer_->wait_until([&] { return transfer_->data_ready(); });
  }
  bool resume = false;
  std::optional<Piece> piece;
  {
    std::lock_guard l(transfer_->mutex());
    if (!transfer_->chunks().empty()) {
      piece = Piece{Piece::Kind::data, transfer_->take_front(resume)};
    } else if (transfer_->error()) {
      co_return std::unexpected(transfer_->failure());
    }
  }
  if (resume) transfer_->ask_resume();
  co_return piece ? std::move(*piece) : Piece{Piece::Kind::end, {}};
}

asio::awaitable<Result<std::string>> BodyStream::read_up_to(std::size_t max_bytes, std::chrono::milliseconds max_time) {
  const Deadline until = steady_clock::now() + max_time;
  std::string out;
  while (out.size() < max_bytes) {
    auto piece = co_await next_until(until);
    if (!piece) co_return fail(std::move(piece.error().text));
    if (piece->kind != Piece::Kind::data) break;
    out += piece->bytes;
  }
  if (out.size() > max_bytes) out.resize(max_bytes);
  co_return out;
}

asio::awaitable<Result<std::string>> BodyStream::read_all() {
  auto all = co_await read_all_detailed();
  if (!all) co_return fail(std::move(all.error().text));
  co_return std::move(*all);
}

asio::awaitable<Detailed<std::string>> BodyStream::read_all_detailed() {
  std::string out;
  for (;;) {
    auto c = co_await next();
    if (!c) {
      std::lock_guard l(transfer_->mutex());
      co_return std::unexpected(Failure{c.error().text, transfer_->failure().timeout, false});
    }
    if (!*c) co_return out;
    out += **c;
  }
}

}  // namespace vrix::http
