#pragma once
// The headless protocol: one JSON request per line on standard input,
//   {"id": 1, "cmd": "get_version", "args": {}, "window": "main"}
// and one JSON object per line on standard output:
//   {"id": 1, "ok": <value>} or {"id": 1, "err": "<text>"}   answers
//   {"event": "<name>", "target": null | "<label>", "payload": <value>}   events
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/application.hpp"

namespace vrix::headless {

// Writes whole lines to a stream from its own thread, so that an event emitted under a lock never
// waits for a slow reader of standard output.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out);
  ~LineWriter();
  void write(std::string line);
  // Waits until every queued line is written.
  void flush();
  // Called once, from the writing thread, when a line cannot be written (the reader has gone).
  void on_broken(std::function<void()> f);

 private:
  void loop();
  std::FILE* out_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable drained_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool stop_ = false;
  bool broken_ = false;
  std::function<void()> on_broken_;
  std::thread thread_;
};

// Event sink that writes event lines.
class LineEventSink final : public shell::EventSink {
 public:
  explicit LineEventSink(std::shared_ptr<LineWriter> writer) : writer_(std::move(writer)) {}
  void deliver(const shell::Event& event) noexcept override;

 private:
  std::shared_ptr<LineWriter> writer_;
};

// A request line read: the call it asks for, or the refusal it is answered with.
struct RequestLine {
  json::Value id;  // echoed in the answer: a text, a whole number or null
  std::string command;
  std::string window;
  json::Parsed arguments;  // an object; duplicate paths relative to "args"
};
struct RefusedLine {
  json::Value id;  // null unless the line's id could be read
  std::string text;
};
// Reads one line of standard input (without its line feed). Pure; any thread.
std::expected<RequestLine, RefusedLine> read_request_line(std::string_view line);

// Formats one answer line.
std::string answer_line(const json::Value& id, const shell::CommandAnswer& answer);
std::string event_line(const shell::Event& event);

// Reads requests from a descriptor until its end on a thread of its own, hands each to the
// application on the main thread, then waits (at most `drain`) for the answers still due and
// requests exit 0. The reader thread is owned and joined: `stop` (or the destructor) wakes it even
// while the descriptor stays open with nothing to read.
class LineProtocol {
 public:
  LineProtocol(std::shared_ptr<shell::Application> app, std::shared_ptr<LineWriter> writer,
               std::chrono::milliseconds drain = std::chrono::seconds(60));
  ~LineProtocol();
  LineProtocol(const LineProtocol&) = delete;
  LineProtocol& operator=(const LineProtocol&) = delete;
  // Starts reading `fd` (not owned; it must stay open until `stop`). Call once.
  void start(int fd);
  // Ends the reader and waits for it: no line is handled after this returns, and a reader that met
  // the end no longer waits for answers nor requests the exit. Any thread but the reader's.
  void stop();
  // At exit: stops the reader, waits up to `grace` for the calls still in flight, then answers each
  // one left with an error, so every request line gets its one answer.
  void finish(std::chrono::milliseconds grace);

 private:
  void read_lines(int fd);
  void handle_line(const std::string& line);
  void reject(json::Value id, std::string text);
  std::shared_ptr<shell::Application> app_;
  std::shared_ptr<LineWriter> writer_;
  std::chrono::milliseconds drain_;
  std::shared_ptr<struct PendingCalls> pending_;
  int wake_fd_ = -1;  // an eventfd: readable once `stop` was called
  std::thread reader_;
};

}  // namespace vrix::headless
