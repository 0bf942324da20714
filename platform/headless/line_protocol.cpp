#include "headless/line_protocol.hpp"

#include <fmt/format.h>

namespace vrix::headless {

struct PendingCalls {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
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
      std::fwrite(line.data(), 1, line.size(), out_);
      std::fflush(out_);
      l.lock();
      writing_ = false;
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
    : app_(std::move(app)), writer_(std::move(writer)), drain_(drain), pending_(std::make_shared<PendingCalls>()) {}

LineProtocol::~LineProtocol() {
  if (reader_.joinable()) reader_.detach();
}

void LineProtocol::start(std::istream& in) {
  reader_ = std::thread([this, &in] {
    std::string line;
    while (std::getline(in, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      handle_line(line);
    }
    {
      std::unique_lock l(pending_->mutex);
      pending_->cv.wait_for(l, drain_, [&] { return pending_->count == 0; });
    }
    app_->request_exit(0);
  });
}

void LineProtocol::handle_line(const std::string& line) {
  // A refused line is answered through the main thread too, so that it comes after the answers
  // of the lines before it, which the main thread serves.
  auto refuse = [this](json::Value id, std::string text) {
    auto writer = writer_;
    auto out = answer_line(id, shell::CommandAnswer::failure(std::move(text)));
    if (!app_->main_thread().post([writer, out] { writer->write(out); })) writer->write(out);
  };
  auto parsed = json::parse(line);
  if (!parsed || !parsed->value.is_object()) {
    refuse(nullptr, fmt::format("invalid request line: {}", parsed ? "not an object" : parsed.error()));
    return;
  }
  const json::Value& req = parsed->value;
  json::Value id = req.contains("id") ? req["id"] : json::Value(nullptr);
  if (!req.contains("cmd") || !req["cmd"].is_string()) {
    refuse(id, "invalid request line: \"cmd\" must be a text");
    return;
  }
  shell::CommandCall call;
  call.name = req["cmd"].get<std::string>();
  call.window_label = req.contains("window") && req["window"].is_string() ? req["window"].get<std::string>() : "main";
  if (req.contains("args") && !req["args"].is_null()) {
    if (!req["args"].is_object()) {
      refuse(id, "invalid request line: \"args\" must be an object");
      return;
    }
    call.arguments.value = req["args"];
    for (const auto& p : parsed->duplicate_paths)
      if (p.rfind("/args", 0) == 0 && (p.size() == 5 || p[5] == '/')) call.arguments.duplicate_paths.push_back(p.substr(5));
  } else {
    call.arguments.value = json::Value::object();
  }
  call.app = app_;
  {
    std::lock_guard l(pending_->mutex);
    ++pending_->count;
  }
  call.answer = shell::AnswerChannel([writer = writer_, pending = pending_, id](shell::CommandAnswer answer) {
    writer->write(answer_line(id, answer));
    std::lock_guard l(pending->mutex);
    --pending->count;
    pending->cv.notify_all();
  });
  auto app = app_;
  auto shared_call = std::make_shared<shell::CommandCall>(std::move(call));
  if (!app->main_thread().post([app, shared_call] { app->handle_page_call(std::move(*shared_call)); })) {
    shared_call->answer.send(shell::CommandAnswer::failure("the application is shutting down"));
  }
}

}  // namespace vrix::headless
