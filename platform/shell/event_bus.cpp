/*
 * Hands each emitted event to every registered sink on the emitting thread, with a recording sink
 * that keeps copies under its own lock.
 */
#include "shell/event_bus.hpp"

namespace vrix::shell {

void EventBus::add_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard l(mutex_);
  sinks_.push_back(std::move(sink));
}

void EventBus::emit(EventMessage message) {
  publish(Event{std::move(message.name_), std::nullopt, std::move(message.payload_)});
}

void EventBus::emit_to(std::string_view label, EventMessage message) {
  publish(Event{std::move(message.name_), std::string(label), std::move(message.payload_)});
}

void EventBus::publish(const Event& e) {
  std::vector<std::shared_ptr<EventSink>> sinks;
  {
    // The lock covers only the copying of the list. A sink may therefore emit or add a sink from
    // within deliver without a deadlock, and the copied pointers keep the sinks alive; one added
    // meanwhile misses this event.
    std::lock_guard l(mutex_);
    sinks = sinks_;
  }
  for (auto& s : sinks) s->deliver(e);
}

void RecordingEventSink::deliver(const Event& event) noexcept {
  // deliver is noexcept, so an exception from the copy would end the program; the event is dropped
  // instead.
  try {
    std::lock_guard l(mutex_);
    events_.push_back(event);
  } catch (...) {
  }
}

std::vector<Event> RecordingEventSink::events() const {
  std::lock_guard l(mutex_);
  return events_;
}

std::vector<Event> RecordingEventSink::named(std::string_view name) const {
  std::lock_guard l(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

void RecordingEventSink::clear() {
  std::lock_guard l(mutex_);
  events_.clear();
}

}  // namespace vrix::shell
