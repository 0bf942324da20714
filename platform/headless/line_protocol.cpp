#include "headless/line_protocol.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

namespace vrix::headless {

// The calls handed to the application and not yet answered, by serial number, with their ids.
struct PendingCalls {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t next = 0;
  std::map<std::uint64_t, json::Value> open;
  bool closed = false;  // after `finish`: late answers are dropped, each call was answered once
  bool stopping = false;  // the reader was told to stop: it no longer waits for answers
};

LineWriter::LineWriter(std::FILE* out) : out_(out), thread_([this] { loop(); }) {}

LineWriter::~LineWriter() {
  {
    std::lock_guard l(mutex_);
    stop_ = true;
    cv_.notify_all();
  }
  thread_.join();
}

void LineWriter::write(std::string line) {
  std::lock_guard l(mutex_);
  queue_.push_back(std::move(line));
  cv_.notify_one();
}

void LineWriter::on_broken(std::function<void()> f) {
  std::lock_guard l(mutex_);
  on_broken_ = std::move(f);
}

void LineWriter::flush() {
  std::unique_lock l(mutex_);
  drained_.wait(l, [&] { return queue_.empty() && !writing_; });
}

void LineWriter::loop() {
  std::unique_lock l(mutex_);
  for (;;) {
    cv_.wait(l, [&] { return stop_ || !queue_.empty(); });
    while (!queue_.empty()) {
      std::string line = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
      l.unlock();
      line += '\n';
      bool written = std::fwrite(line.data(), 1, line.size(), out_) == line.size();
      written = std::fflush(out_) == 0 && written;
      l.lock();
      writing_ = false;
      if (!written && !broken_) {
        // The reader is gone (a closed pipe gives EPIPE, SIGPIPE being ignored): nothing more can
        // be answered, so the program ends through its usual exit path.
        broken_ = true;
        auto on_broken = std::move(on_broken_);
        l.unlock();
        if (on_broken) on_broken();
        l.lock();
      }
    }
    drained_.notify_all();
    if (stop_) return;
  }
}

std::string answer_line(const json::Value& id, const shell::CommandAnswer& answer) {
  return fmt::format("{{\"id\":{},\"{}\":{}}}", json::write(id), answer.ok ? "ok" : "err", answer.value.text);
}

std::string event_line(const shell::Event& event) {
  return fmt::format("{{\"event\":{},\"target\":{},\"payload\":{}}}", json::write(json::Value(event.name)),
                     event.target ? json::write(json::Value(*event.target)) : std::string("null"), event.payload.text);
}

void LineEventSink::deliver(const shell::Event& event) noexcept {
  try {
    writer_->write(event_line(event));
  } catch (...) {
  }
}

LineProtocol::LineProtocol(std::shared_ptr<shell::Application> app, std::shared_ptr<LineWriter> writer,
                           std::chrono::milliseconds drain)
    : app_(std::move(app)),
      writer_(std::move(writer)),
      drain_(drain),
      pending_(std::make_shared<PendingCalls>()),
      wake_fd_(eventfd(0, EFD_CLOEXEC)) {
  if (wake_fd_ < 0) throw std::runtime_error(fmt::format("eventfd: {}", std::strerror(errno)));
}

LineProtocol::~LineProtocol() {
  stop();
  ::close(wake_fd_);
}

void LineProtocol::start(int fd) {
  reader_ = std::thread([this, fd] {
    read_lines(fd);
    std::unique_lock l(pending_->mutex);
    if (pending_->stopping) return;
    pending_->cv.wait_for(l, drain_, [&] { return pending_->open.empty() || pending_->stopping; });
    if (pending_->stopping) return;
    l.unlock();
    app_->request_exit(0);
  });
}

void LineProtocol::stop() {
  {
    std::lock_guard l(pending_->mutex);
    pending_->stopping = true;
    pending_->cv.notify_all();
  }
  const std::uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of the counter's limit, which nothing else raises.
  (void)::write(wake_fd_, &one, sizeof one);
  if (reader_.joinable()) reader_.join();
}

// Lines end with a line feed; the last one may lack it. Waits on the stop as well as on `fd`, so a
// reader whose input stays open still ends when told to.
void LineProtocol::read_lines(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = pending.substr(start, end - start);
      if (line.find_first_not_of(" \t\r") != std::string::npos) handle_line(line);
      {
        std::lock_guard l(pending_->mutex);
        if (pending_->stopping) return;
      }
    }
    pending.erase(0, start);
  }
  if (pending.find_first_not_of(" \t\r") != std::string::npos) handle_line(pending);
}

void LineProtocol::reject(json::Value id, std::string text) {
  // Answered through the main thread like every call, so answers keep the order of the lines that
  // synchronous commands and refused lines came in.
  auto writer = writer_;
  auto line = answer_line(id, shell::CommandAnswer::failure(text));
  if (!app_->main_thread().post([writer, line] { writer->write(line); })) writer->write(line);
}

namespace {

// An id comes back exactly as it came: a text, a whole number within 64 bits, or null. Others (a
// fraction, a 30-digit number that the reader keeps only as a double, an object) are refused.
bool echoable_id(const json::Value& id) {
  return id.is_null() || id.is_string() || id.is_number_integer();
}

}  // namespace

std::expected<RequestLine, RefusedLine> read_request_line(std::string_view line) {
  auto refuse = [](json::Value id, std::string text) { return std::unexpected(RefusedLine{std::move(id), std::move(text)}); };
  auto parsed = json::parse(line);
  if (!parsed || !parsed->value.is_object())
    return refuse(nullptr, fmt::format("invalid request line: {}", parsed ? "not an object" : parsed.error()));
  const json::Value& req = parsed->value;
  // A member given twice would let one reader of the line see another request than the next one.
  for (const auto& p : parsed->duplicate_paths) {
    if (p.empty() || p == "/args")
      return refuse(nullptr, fmt::format("invalid request line: a member of {} is given twice",
                                         p.empty() ? "the request" : "\"args\""));
  }
  json::Value id = req.contains("id") ? req["id"] : json::Value(nullptr);
  if (!echoable_id(id)) return refuse(nullptr, "invalid request line: \"id\" must be a text or a whole number");
  if (!req.contains("cmd") || !req["cmd"].is_string()) return refuse(id, "invalid request line: \"cmd\" must be a text");
  RequestLine out;
  out.command = req["cmd"].get<std::string>();
  out.window = req.contains("window") && req["window"].is_string() ? req["window"].get<std::string>() : "main";
  if (req.contains("args") && !req["args"].is_null()) {
    if (!req["args"].is_object()) return refuse(id, "invalid request line: \"args\" must be an object");
    out.arguments.value = req["args"];
    for (const auto& p : parsed->duplicate_paths)
      if (p.rfind("/args", 0) == 0 && (p.size() == 5 || p[5] == '/')) out.arguments.duplicate_paths.push_back(p.substr(5));
  } else {
    out.arguments.value = json::Value::object();
  }
  out.id = std::move(id);
  return out;
}

void LineProtocol::handle_line(const std::string& line) {
  auto request = read_request_line(line);
  if (!request) {
    reject(std::move(request.error().id), std::move(request.error().text));
    return;
  }
  json::Value id = std::move(request->id);
  shell::CommandCall call;
  call.name = std::move(request->command);
  call.window_label = std::move(request->window);
  call.arguments = std::move(request->arguments);
  call.app = app_;
  std::uint64_t serial;
  {
    std::lock_guard l(pending_->mutex);
    if (pending_->closed) return;
    serial = pending_->next++;
    pending_->open.emplace(serial, id);
  }
  call.answer = shell::AnswerChannel([writer = writer_, pending = pending_, id, serial](shell::CommandAnswer answer) {
    std::lock_guard l(pending->mutex);
    if (pending->open.erase(serial) == 0) return;  // answered already, at exit
    writer->write(answer_line(id, answer));
    pending->cv.notify_all();
  });
  auto app = app_;
  auto shared_call = std::make_shared<shell::CommandCall>(std::move(call));
  if (!app->main_thread().post([app, shared_call] { app->handle_page_call(std::move(*shared_call)); })) {
    shared_call->answer.send(shell::CommandAnswer::failure("the application is shutting down"));
  }
}

void LineProtocol::finish(std::chrono::milliseconds grace) {
  stop();
  std::unique_lock l(pending_->mutex);
  pending_->cv.wait_for(l, grace, [&] { return pending_->open.empty(); });
  pending_->closed = true;
  for (auto& [serial, id] : pending_->open)
    writer_->write(answer_line(id, shell::CommandAnswer::failure("the application exited before answering")));
  pending_->open.clear();
}

}  // namespace vrix::headless
