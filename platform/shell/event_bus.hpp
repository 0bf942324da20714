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

class EventBus {
 public:
  void add_sink(std::shared_ptr<EventSink> sink);

  void emit(std::string_view name, json::Text payload);
  void emit_to(std::string_view label, std::string_view name, json::Text payload);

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
