#pragma once
// Named events with JSON payloads, to the pages of every window or of one window label.
//
// Events are emitted from commands and background tasks, often while a state lock is held, so
// emitting never blocks and never waits for the main thread: sinks only queue the delivery.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace vrix::shell {

struct Event {
  std::string name;
  std::optional<std::string> target;  // a window label, or none for every window
  json::Text payload;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Must return at once; a failed delivery is dropped.
  virtual void deliver(const Event& event) noexcept = 0;
};

// One event ready to be sent: its name and its payload's text. The bus takes nothing else, and only a
// derived type makes one: the application's typed event names, which pair each name with its payload,
// and the relay of an event a page sends to other pages. A bare string cannot be emitted.
class EventMessage {
 public:
  std::string_view name() const { return name_; }
  const json::Text& payload() const { return payload_; }

 protected:
  EventMessage(std::string_view name, json::Text payload) : name_(name), payload_(std::move(payload)) {}

 private:
  friend class EventBus;  // moves the payload on instead of copying it
  std::string name_;
  json::Text payload_;
};

class EventBus {
 public:
  void add_sink(std::shared_ptr<EventSink> sink);

  void emit(EventMessage message);
  void emit_to(std::string_view label, EventMessage message);

 private:
  void publish(const Event& e);
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventSink>> sinks_;
};

// Keeps every event, for tests and for the headless protocol's consumers.
class RecordingEventSink final : public EventSink {
 public:
  void deliver(const Event& event) noexcept override;
  std::vector<Event> events() const;
  std::vector<Event> named(std::string_view name) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace vrix::shell
