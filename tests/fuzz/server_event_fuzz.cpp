// Text frames of the realtime speech service, one per line of the input, applied in order to a
// running listen session, as the connection's reader applies them. The session has just asked for
// the answer of its first question; "$generation" in a frame stands for that request's generation
// id, which a real service echoes, so that inputs can reach the bound answer's handlers.
#include "base/clock.hpp"
#include "fuzz_support.hpp"
#include "realtime/answer_cues.hpp"
#include "realtime/follow_up_suggestions.hpp"
#include "realtime/listen_requests.hpp"
#include "realtime/promotion_scheduler.hpp"
#include "realtime/server_events.hpp"
#include "shell/event_bus.hpp"

using namespace vrix;
using namespace vrix::realtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto clock = std::make_shared<ManualClock>();
  RealtimeState state{clock};
  shell::EventBus bus;
  auto sink = std::make_shared<shell::RecordingEventSink>();
  bus.add_sink(sink);
  auto channel = ws_channel();
  ServerEventContext ctx{state, bus, channel.first, "Be brief.",
                         [](std::string_view, std::uint64_t) { return Result<void>{}; }};
  {
    auto lock = state.lock();
    auto& r = **lock;
    r.active = true;
    r.writer = channel.first;
    r.instructions = "Be brief.";
    r.usage_reservation = "res-1";
    r.requests.requests = {ListenRequest{.id = "A", .task_id = "A", .question = "What is a mutex?"},
                           ListenRequest{.id = "B", .task_id = "B", .question = "And a semaphore?"}};
    (void)select_listen_request(r.requests, "A");
    promote_queued_questions(r, bus, *clock);
  }
  std::string generation;
  if (auto sent = channel.second.try_recv()) {
    auto event = json::parse(sent->text);
    VRIX_FUZZ_CHECK(event.has_value() && event->value.contains("event_id"));
    generation = event->value["event_id"].get<std::string>();
  }
  VRIX_FUZZ_CHECK(!generation.empty());
  auto input = fuzz::as_text(data, size);
  while (!input.empty()) {
    std::string frame(input.substr(0, input.find('\n')));
    input.remove_prefix(std::min(input.size(), frame.size() + 1));
    for (std::size_t at; (at = frame.find("$generation")) != std::string::npos;)
      frame.replace(at, std::string_view("$generation").size(), generation);
    apply_server_event(ctx, frame);
    clock->advance(std::chrono::milliseconds(250));
  }
  // No handler may leave the record unusable for the next frame or command.
  auto lock = state.lock();
  VRIX_FUZZ_CHECK(lock.has_value());
  // The texts the window reads off each request parse without fault, whatever the service sent.
  for (const auto& q : (**lock).requests.requests) (void)read_answer_blocks(q.raw_answer, AnswerParse::final);
  while (channel.second.try_recv()) {
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
