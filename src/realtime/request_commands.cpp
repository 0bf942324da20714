/*
 * Turns window commands into changes of the locked realtime record. The command wrappers decode
 * nothing themselves: they take the lock through a common helper and pass the record, event bus
 * and clock to the functions at the end, which need the lock already held. Asking for an answer
 * and asking a follow-up share one path: select the request, run the scheduler at once, send the
 * list to the window, then read the request's status to learn whether it failed. Pausing undoes a
 * running answer step by step in a fixed order.
 */
#include "realtime/request_commands.hpp"

#include "base/text.hpp"
#include "base/uuid.hpp"
#include "command.hpp"
#include "realtime/promotion_scheduler.hpp"
#include "realtime/server_events.hpp"
#include "shell/application.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {

namespace {

// The pointer aims into the table's vector, so it holds only until an entry is added or removed.
ListenRequest* find(RequestTable& table, std::string_view id) {
  for (auto& q : table.requests)
    if (q.id == id) return &q;
  return nullptr;
}

bool accepting(const RealtimeRecord& r) { return r.active && !r.paused; }

// Runs a command's work on the locked record; a poisoned lock answers kPoisonedLock.
template <class F>
auto with_record(CommandContext& ctx, F&& f) -> Result<json::Text> {
  // The lock lives until f has built its result, so the reply and the events sent on the way
  // describe the same state of the record.
  auto state = ctx.state<RealtimeState>();
  auto lock = VRIX_TRY(state->lock());
  return f(*lock, ctx.app().events(), state->clock());
}

Result<json::Text> null_or(Result<void> r) {
  VRIX_TRY(std::move(r));
  return json::Text::null();
}

Result<json::Text> get_listen_requests(CommandContext& ctx) {
  // The copy is complete and the lock free before the JSON is written, so a long list does not
  // hold up the capture.
  auto copies = VRIX_TRY(copy_listen_requests(*ctx.state<RealtimeState>()));
  return record_text(copies);
}

Result<json::Text> get_recent_transcript(CommandContext& ctx) {
  auto lines = VRIX_TRY(copy_recent_transcript_lines(*ctx.state<RealtimeState>()));
  return json::Text(json::Value(lines));
}

struct PromoteArgs {
  std::string request_id;
  static constexpr auto fields = std::tuple{field("requestId", &PromoteArgs::request_id)};
};
Result<json::Text> promote_listen_request(CommandContext& ctx, const PromoteArgs& a) {
  return with_record(ctx, [&](RealtimeRecord& r, shell::EventBus& events, const Clock& clock) {
    return null_or(promote_request(r, events, clock, a.request_id));
  });
}

struct FollowUpArgs {
  std::string parent_id;
  std::string instruction;
  static constexpr auto fields =
      std::tuple{field("parentId", &FollowUpArgs::parent_id), field("instruction", &FollowUpArgs::instruction)};
};
Result<json::Text> follow_up_listen_request(CommandContext& ctx, const FollowUpArgs& a) {
  return with_record(ctx, [&](RealtimeRecord& r, shell::EventBus& events, const Clock& clock) {
    return follow_up_request(r, events, clock, a.parent_id, a.instruction);
  });
}

struct AudioArgs {
  std::string audio_base64;
  static constexpr auto fields = std::tuple{field("audioBase64", &AudioArgs::audio_base64)};
};
Result<json::Text> send_audio_chunk(CommandContext& ctx, const AudioArgs& a) {
  return with_record(ctx, [&](RealtimeRecord& r, shell::EventBus&, const Clock& clock) {
    return null_or(send_audio(r, clock, a.audio_base64));
  });
}

Result<json::Text> pause_realtime_session(CommandContext& ctx) {
  return with_record(ctx, [&](RealtimeRecord& r, shell::EventBus& events, const Clock& clock) -> Result<json::Text> {
    pause_session(r, events, clock);
    return json::Text::null();
  });
}

Result<json::Text> resume_realtime_session(CommandContext& ctx) {
  return with_record(ctx, [&](RealtimeRecord& r, shell::EventBus&, const Clock&) -> Result<json::Text> {
    // Only the flag is undone. The raised turn_sequence_counter stays, so an end-of-turn cycle
    // overtaken by the pause still drops its result after a quick resume.
    r.paused = false;
    return json::Text::null();
  });
}

const CommandEntry kCommands[] = {
    sync_command<get_listen_requests>("get_listen_requests", Owner::realtime).returning<std::vector<ListenRequest>>(),
    sync_command<promote_listen_request>("promote_listen_request", Owner::realtime).returning<void>(),
    sync_command<follow_up_listen_request>("follow_up_listen_request", Owner::realtime).returning<ListenRequest>(),
    sync_command<send_audio_chunk>("send_audio_chunk", Owner::realtime),
    sync_command<pause_realtime_session>("pause_realtime_session", Owner::realtime),
    sync_command<resume_realtime_session>("resume_realtime_session", Owner::realtime),
    sync_command<get_recent_transcript>("get_recent_transcript", Owner::realtime).returning<std::vector<std::string>>(),
};

}  // namespace

Result<void> promote_request(RealtimeRecord& r, shell::EventBus& events, const Clock& clock, std::string_view id) {
  if (!accepting(r)) return fail(std::string(kInactive));
  VRIX_TRY(select_listen_request(r.requests, id));
  promote_queued_questions(r, events, clock);
  emit_listen_requests(events, r.requests);
  // The scheduler may already have ended the request as incomplete. That becomes the command's
  // error, but after the list event, so the window has the new status either way.
  const auto* q = find(r.requests, id);
  if (q && q->status == RequestStatus::incomplete) return fail(std::string(kSenderClosed));
  return {};
}

Result<json::Text> follow_up_request(RealtimeRecord& r, shell::EventBus& events, const Clock& clock,
                                     std::string_view parent_id, std::string_view instruction) {
  if (!accepting(r)) return fail(std::string(kInactive));
  const auto trimmed = text::trim_white_space(instruction);
  // Counted in Unicode scalars after trimming: 1,000 of them pass, 1,001 fail, and an instruction
  // of white space alone is refused as empty.
  if (trimmed.empty() || text::scalar_count(trimmed) > kMaxFollowUpChars) return fail(std::string(kInvalidFollowUp));
  // With 199 requests held the follow-up becomes the 200th; with 200 it is refused before anything
  // changes.
  if (r.requests.requests.size() >= kMaxRequests) return fail(std::string(kRequestLimit));
  const auto* parent = find(r.requests, parent_id);
  if (!parent) return fail(std::string(kRequestMissing));
  // A parent that ended incomplete still qualifies if it left some answer text, because the
  // follow-up builds on that text.
  if ((parent->status != RequestStatus::answered && parent->status != RequestStatus::incomplete) ||
      text::is_blank(parent->answer))
    return fail(std::string(kAnswerNotReady));
  ListenRequest q;
  q.id = uuid::v4();
  // A follow-up opens a task of its own, and parent_id is what ties it to the earlier request.
  q.task_id = q.id;
  q.question = std::string(trimmed);
  // Snapshots come from the parent, not from the live transcript, which may have moved on since.
  q.transcript_snapshot = parent->transcript_snapshot;
  q.memory_snapshot = parent->memory_snapshot;
  q.follow_up_source = json::Value{{"parent_answer", std::string(text::truncate_scalars(parent->answer, kMaxParentAnswerChars))},
                                   {"parent_task", parent->question}};
  q.parent_id = std::string(parent_id);
  // Kept apart because q is moved into the table next, while the lookups below still need the id.
  const std::string id = q.id;
  // Growing the vector can move its entries and leave parent dangling, so everything taken from
  // the parent is copied before this point.
  r.requests.requests.push_back(std::move(q));
  (void)select_listen_request(r.requests, id);
  promote_queued_questions(r, events, clock);
  emit_listen_requests(events, r.requests);
  const auto* made = find(r.requests, id);
  if (made->status == RequestStatus::incomplete) return fail(std::string(kSenderClosed));
  return record_text(*made);
}

Result<void> send_audio(RealtimeRecord& r, const Clock& clock, std::string_view audio_base64) {
  // A chunk for an inactive or paused session is dropped and reported as success, as chunks may
  // still arrive just after a pause.
  if (!accepting(r)) return {};
  r.last_audio_at = clock.steady_now();
  if (!r.writer) return fail(std::string(kNoActiveWebsocket));
  json::Value event = {{"audio", std::string(audio_base64)}, {"type", "input_audio_buffer.append"}};
  if (!r.writer->send(WsMessage::text_frame(json::write(event)))) return fail(std::string(kChannelClosed));
  return {};
}

void pause_session(RealtimeRecord& r, shell::EventBus& events, const Clock& clock) {
  r.paused = true;
  close_speech_turn(r.turn);
  // Read before the lines below clear the flag and end the generation; afterwards nothing would
  // tell that an end-of-turn answer was under way.
  const bool end_of_turn_answer = r.end_of_turn_running && r.requests.in_flight_id.has_value();
  // The end-of-turn ticker watches this flag and drops its cycle's result.
  r.end_of_turn_running = false;
  ++r.turn_sequence_counter;
  record_interruption(r, events, clock, "paused");
  const std::string cancel = response_cancel_frame(r.requests);  // before the generation ends and unbinds it
  if (auto finished = finish_generation(r.requests, false)) emit_request_updated(events, *finished);
  if (r.writer) {
    // The service is told to cancel only when an answer was requested, whereas its audio buffer is
    // cleared at every pause, so speech from before the pause does not join what follows.
    if (r.response_requested) (void)r.writer->send(WsMessage::text_frame(cancel));
    (void)r.writer->send(WsMessage::text_frame(R"({"type":"input_audio_buffer.clear"})"));
  }
  r.response_requested = false;
  r.response_requested_at.reset();
  // The window also hears of the interruption when an end-of-turn answer was in flight but had not
  // streamed its first fragment.
  if (end_of_turn_answer || r.answer_streaming) {
    r.answer_streaming = false;
    r.streamed_answer.clear();
    events.emit(kAnswerInterruptedEvent());
  }
}

std::span<const CommandEntry> request_commands() { return kCommands; }

}  // namespace vrix::realtime
