#pragma once
// One command call as the shell hands it to the command handler, and its one answer.
#include <atomic>
#include <concepts>
#include <functional>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vrix::shell {

class Application;

struct CommandAnswer {
  bool ok = true;
  json::Text value;  // the answer, or the error text as a JSON string

  static CommandAnswer success(json::Text v) { return {true, std::move(v)}; }
  static CommandAnswer failure(std::string_view text) { return {false, json::Text::string(text)}; }
  // A failed step answers the page with its text alone: the code is for the native side to match on.
  template <std::same_as<Error> E>
  static CommandAnswer failure(const E& error) { return failure(std::string_view(error.text)); }
};

// Takes exactly one answer, from any thread. A channel dropped without an answer answers with an
// error, so a page's call never stays pending.
class AnswerChannel {
 public:
  using Sink = std::function<void(CommandAnswer)>;

  AnswerChannel() = default;
  explicit AnswerChannel(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
  AnswerChannel(AnswerChannel&& o) noexcept = default;
  AnswerChannel& operator=(AnswerChannel&& o) noexcept {
    if (this != &o) {
      drop();
      sink_ = std::move(o.sink_);
    }
    return *this;
  }
  AnswerChannel(const AnswerChannel&) = delete;
  AnswerChannel& operator=(const AnswerChannel&) = delete;
  ~AnswerChannel() { drop(); }

  // Sends the answer; later calls do nothing. Returns whether this call answered.
  bool send(CommandAnswer answer) {
    if (!sink_) return false;
    auto sink = std::move(sink_);
    sink_.reset();
    (*sink)(std::move(answer));
    return true;
  }
  bool answered() const { return !sink_; }

 private:
  void drop() noexcept {
    if (!sink_) return;
    try {
      send(CommandAnswer::failure("the command ended without an answer"));
    } catch (...) {
    }
  }
  std::shared_ptr<Sink> sink_;
};

struct CommandCall {
  std::string name;
  json::Parsed arguments;  // one JSON object (an empty one when the page sent none)
  std::string window_label;
  std::shared_ptr<Application> app;
  AnswerChannel answer;
};

// Receives every application command; returns false (leaving the call untouched) when it does not
// know the name.
using CommandHandler = std::function<bool(CommandCall&)>;

}  // namespace vrix::shell
