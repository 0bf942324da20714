/*
 * Applies the realtime service's JSON events to the shared record and tells the window about the
 * results. Each text frame is checked against the current connection, parsed and routed by its
 * type to one handler, which takes the record's lock itself. An answer passes through three
 * events: its creation binds the service's response id to the request in flight, text fragments
 * are accepted only for that id, and the final event closes the answer and lets the scheduler
 * start the next question. Token usage is summed under the lock but stored after it is released.
 */
#include "realtime/server_events.hpp"

#include <limits>
#include <utility>

#include "account/service_api.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "realtime/promotion_scheduler.hpp"
#include "realtime/session_instructions.hpp"
#include "realtime/transport.hpp"
#include "shell/application.hpp"
#include "shell/event_bus.hpp"
#include "usage_outbox/outbox_rows.hpp"

namespace vrix::realtime {

namespace {

// The most `record_usage_total` accepts; the session's sum stops there instead of wrapping.
constexpr std::uint64_t kMaxUsageTotal = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The result points into v, so it must not outlive the parsed event.
const json::Value* member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// The value at a path of object members, or nothing when a step is missing or not an object.
const json::Value* at_path(const json::Value& root, std::initializer_list<std::string_view> path) {
  const json::Value* v = &root;
  for (auto key : path) {
    v = member(*v, key);
    if (!v) return nullptr;
  }
  return v;
}

// Gives nothing for a value of another type too: with {"error":{"message":5}} the path error,
// message finds a number and yields null.
const std::string* string_at(const json::Value& root, std::initializer_list<std::string_view> path) {
  const auto* v = at_path(root, path);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// The shared static null lets a missing member be passed on by reference without dangling.
const json::Value& or_null(const json::Value* v) {
  static const json::Value null_value;
  return v ? *v : null_value;
}

// Parts of a millisecond are cut off: 1.9996 s splits into 1 s and 999,600,000 ns, giving 1000 +
// 999 = 1999. An instant later than now gives 0 instead of wrapping to a huge unsigned number.
std::optional<std::uint64_t> millis_since(const Clock& clock, const std::optional<Clock::SteadyTime>& since) {
  if (!since) return std::nullopt;
  const auto now = clock.steady_now();
  if (now < *since) return 0;
  const auto d = now - *since;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
  return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
}

std::string optional_text(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "none"; }

std::string question_label(const RealtimeRecord& r) {
  return r.promotion_question ? *r.promotion_question : std::string(kDefaultQuestionLabel);
}

// Also null when the id is set but no request in the table carries it, so callers test the
// pointer, not the id.
const ListenRequest* in_flight_request(const RealtimeRecord& r) {
  if (!r.requests.in_flight_id) return nullptr;
  for (const auto& req : r.requests.requests)
    if (req.id == *r.requests.in_flight_id) return &req;
  return nullptr;
}

void emit_timeline_if(shell::EventBus& events, const std::optional<QuestionTimeline>& cycle) {
  if (cycle) emit_question_timeline(events, *cycle);
}

// The lock when it is held and the connection is still the reader's; nothing otherwise.
std::optional<RealtimeState::Lock> lock_current(ServerEventContext& ctx) {
  // A poisoned lock and a replaced connection look the same to the callers, and both make them
  // drop the event.
  auto lock = ctx.state.lock();
  if (!lock || !is_current_session(**lock, ctx.own)) return std::nullopt;
  // The lock is handed over still held, so the connection cannot be replaced between this check
  // and the caller's changes.
  return std::move(*lock);
}

// A usable token count: a JSON integer from 0 to 2^64 - 1 (fractions, even 5.0, count as none).
std::optional<std::uint64_t> usable_total_tokens(const json::Value* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  return json::as_uint64(*v);
}

void on_error(ServerEventContext& ctx, const json::Value& event) {
  const auto* msg = string_at(event, {"error", "message"});
  const std::string message = msg ? *msg : std::string("Realtime API error");
  {
    auto lock = ctx.state.lock();
    if (lock) {
      auto& r = **lock;
      // An error from a replaced connection ends here without a log line, while a poisoned lock
      // falls through and is still logged.
      if (!is_current_session(r, ctx.own)) return;
      const auto* req = in_flight_request(r);
      const auto* event_id = string_at(event, {"error", "event_id"});
      // Only an error that names the generation in flight ends the answer. Errors about other
      // messages are logged and leave the answer streaming.
      if (req && req->generation_id && event_id && *event_id == *req->generation_id) {
        // The status is recorded while the generation is still in flight; the next line ends it.
        emit_timeline_if(ctx.events, record_response_status(r, ctx.state.clock(), "failed"));
        if (auto finished = finish_generation(r.requests, false)) emit_request_updated(ctx.events, *finished);
        r.response_requested_at.reset();
        r.answer_streaming = false;
        r.response_requested = false;
        r.streamed_answer.clear();
        ctx.events.emit(kAnswerErrorEvent(message));
      }
    }
  }
  log::error(kRealtimeLogTarget, "[realtime] erreur API: {}", message);
  if (!classify_service_error(event)) return;
  // The lock was released above, so the connection is checked again before the window is told and
  // the socket closed.
  bool current = false;
  if (auto lock = ctx.state.lock()) current = is_current_session(**lock, ctx.own);
  if (current) report_service_unavailable(ctx.events, ctx.own);
}

// Replies to a newly created session with its configuration: the instructions come from the
// reader's context, the languages from the record.
void on_session_created(ServerEventContext& ctx) {
  auto lock = ctx.state.lock();
  if (!lock || !(*lock)->writer) return;
  auto& r = **lock;
  (void)r.writer->send(
      WsMessage::text_frame(json::write(build_session_update(ctx.instructions, r.transcription_languages))));
}

void on_session_updated(const json::Value& event) {
  // Everything below serves the log line alone, so the lookups are skipped when that level is off.
  if (!log::enabled(log::Level::info)) return;
  const auto* model = string_at(event, {"session", "audio", "input", "transcription", "model"});
  const auto* vad = string_at(event, {"session", "audio", "input", "turn_detection", "type"});
  log::info(kRealtimeLogTarget, "[realtime][transcription] configured model={} server_vad={}",
            model ? *model : std::string("missing"), vad && *vad == "server_vad");
}

void on_response_created(ServerEventContext& ctx, const json::Value& event) {
  auto lock = lock_current(ctx);
  if (!lock) return;
  auto& r = **lock;
  const auto* req = in_flight_request(r);
  const auto& response = or_null(member(event, "response"));
  const auto* gen = string_at(response, {"metadata", "generation_id"});
  // The service echoes the generation id in the metadata. Requiring it to match keeps a late
  // response to an earlier request from being bound to the present one.
  if (!req || !req->generation_id || !gen || *gen != *req->generation_id) return;
  const auto* id = string_at(response, {"id"});
  // This id is what fragments and the final event are matched with; while it is absent, they are
  // not applied to the answer.
  if (id) r.requests.bound_response_id = *id;
  else r.requests.bound_response_id.reset();
}

// The answer ran past its bound: cancel it at the service and end it unfinished, as the stalled-answer
// watchdog does.
void end_oversized_answer(RealtimeRecord& r, shell::EventBus& events, const Clock& clock) {
  // The cancel frame is built first because finish_generation below drops the binding it is made
  // from.
  if (r.writer) (void)r.writer->send(WsMessage::text_frame(response_cancel_frame(r.requests)));
  log::warn(kRealtimeLogTarget, "[realtime][response] answer_too_long cancelled");
  emit_timeline_if(events, record_response_status(r, clock, "cancelled"));
  if (auto finished = finish_generation(r.requests, false)) emit_request_updated(events, *finished);
  r.answer_streaming = false;
  r.response_requested = false;
  r.response_requested_at.reset();
  r.streamed_answer.clear();
  events.emit(kAnswerInterruptedEvent());
}

void on_text_delta(ServerEventContext& ctx, const json::Value& event) {
  const auto* delta = string_at(event, {"delta"});
  if (!delta) return;
  auto lock = lock_current(ctx);
  if (!lock) return;
  auto& r = **lock;
  const auto* response_id = string_at(event, {"response_id"});
  // Fragments of a cancelled or replaced response can still arrive; without a match they would be
  // mixed into the present answer.
  if (!response_id || !r.requests.in_flight_id || !r.requests.bound_response_id ||
      *response_id != *r.requests.bound_response_id)
    return;
  const Clock& clock = ctx.state.clock();
  // The raw text is measured in UTF-16 units, so a letter followed by an emoji outside the basic
  // plane counts 3. A total equal to the bound still passes, and the fragment that would exceed it
  // is not appended.
  if (const auto* req = in_flight_request(r);
      req && req->raw_answer_units + text::utf16_length(*delta) > kMaxRealtimeAnswerUnits) {
    end_oversized_answer(r, ctx.events, clock);
    return;
  }
  const auto* request = append_answer_delta(r.requests, *delta);
  if (!request) return;
  const bool first = !r.answer_streaming;
  // A first fragment never continues the text of an answer before it (an interrupted connection may
  // have left some behind).
  if (first) r.streamed_answer.clear();
  std::string visible_new;
  // What is new is found by comparing texts, not taken from the fragment: with "Hel" streamed and
  // an answer of "Hello" it is "lo". If the answer did not grow, or no longer begins with the
  // streamed text, it stays empty.
  if (request->answer.starts_with(r.streamed_answer)) visible_new = request->answer.substr(r.streamed_answer.size());
  ctx.events.emit(kResponseDeltaEvent(visible_new));
  ctx.events.emit(kRequestUpdatedEvent(Written<ListenRequest>{json::Text::raw(r.streamed_request_record.write(*request))}));
  r.last_answer_activity_at = clock.steady_now();
  const std::string label = question_label(r);
  // The start event goes out before the first chunk event, so the window has an open answer to put
  // the text in.
  if (first) {
    if (log::enabled(log::Level::info))
      log::info(kRealtimeLogTarget, "[realtime][response] first_chunk elapsed_ms={}",
                optional_text(millis_since(clock, r.response_requested_at)));
    r.answer_streaming = true;
    r.debug_metrics.first_token_ms = millis_since(clock, r.response_requested_at);
    r.debug_metrics.updated_at = unix_millis_or_zero(clock.wall_now());
    auto cycle = record_response_status(r, clock, kStreamingStatus);
    emit_answer_start(ctx.events, label);
    emit_debug_metrics(ctx.events, r.debug_metrics);
    emit_timeline_if(ctx.events, cycle);
  }
  // Appended before the chunk event, which is built from the whole text so far and not from the
  // new part.
  r.streamed_answer += visible_new;
  ctx.events.emit(
      kAnswerChunkEvent(Written<AnswerChunk>{json::Text::raw(answer_chunk_record(r.streamed_answer_json, r.streamed_answer, label))}));
}

// The view refers to a string literal, not to the event, so it stays valid after the event is
// gone. Unlisted text becomes "unknown", which keeps arbitrary service text out of the log and the
// timeline.
std::string_view done_status(const json::Value& event) {
  const auto* s = string_at(event, {"response", "status"});
  if (s) {
    for (std::string_view known : {"completed", "cancelled", "failed", "incomplete"})
      if (*s == known) return known;
  }
  return "unknown";
}

// Does two separate jobs: usage counts for every finished response on the current connection, even
// one not bound to a request, whereas closing the answer needs the bound id.
void on_response_done(ServerEventContext& ctx, const json::Value& event) {
  const std::string_view status = done_status(event);
  if (log::enabled(log::Level::info)) {
    const auto reason = parse_response_done_reason(at_path(event, {"response", "status_details", "reason"}));
    log::info(kRealtimeLogTarget, "[realtime][response] done status={} reason={}", status, reason.value_or("none"));
  }
  std::optional<std::uint64_t> counted;
  std::optional<std::string> reservation;
  {
    auto lock = lock_current(ctx);
    if (!lock) return;
    auto& r = **lock;
    const Clock& clock = ctx.state.clock();
    const auto* usage = at_path(event, {"response", "usage"});
    log::info(kRealtimeLogTarget, "[realtime][usage] response.done reçu — /response/usage présent: {}, brut: {}",
              usage != nullptr, usage ? json::write(*usage) : std::string("none"));
    if (auto tokens = usable_total_tokens(at_path(event, {"response", "usage", "total_tokens"}))) {
      // Compares with the room left, since adding first could wrap. With 10 left below the
      // maximum, 10 tokens reach it exactly and 25 are cut to it. The inner min keeps the
      // subtraction from going below zero.
      r.session_tokens_used = *tokens > kMaxUsageTotal - std::min(r.session_tokens_used, kMaxUsageTotal)
                                  ? kMaxUsageTotal
                                  : r.session_tokens_used + *tokens;
      log::info(kRealtimeLogTarget, "[realtime][usage] +{} tokens cet échange, total session: {}", *tokens,
                r.session_tokens_used);
      // Copied out so that the record is not locked while the outbox is written.
      counted = r.session_tokens_used;
      reservation = r.usage_reservation;
    } else {
      log::warn(kRealtimeLogTarget,
                "[realtime][usage] Pas de total_tokens exploitable dans ce response.done — usage non compté pour "
                "cet échange");
    }
    const auto* id = string_at(event, {"response", "id"});
    if (id && r.requests.bound_response_id && *id == *r.requests.bound_response_id) {
      ctx.events.emit(kResponseDoneEvent());
      emit_timeline_if(ctx.events, record_response_status(r, clock, status));
      // Only "completed" ends the request as a success; every other status, "unknown" included,
      // ends it unfinished.
      if (auto finished = finish_generation(r.requests, status == "completed")) emit_request_updated(ctx.events, *finished);
      // Measured before the start instant is cleared two lines below.
      const auto total = millis_since(clock, r.response_requested_at);
      r.response_requested = false;
      r.response_requested_at.reset();
      // An answer that ended before its first fragment was never opened in the window, so no end
      // or interruption is sent for it.
      if (r.answer_streaming) {
        const std::string label = question_label(r);
        const std::string answer = std::exchange(r.streamed_answer, std::string());
        r.answer_streaming = false;
        r.debug_metrics.total_answer_ms = total;
        r.debug_metrics.updated_at = unix_millis_or_zero(clock.wall_now());
        if (status == "completed") emit_answer_end(ctx.events, answer, label);
        else ctx.events.emit(kAnswerInterruptedEvent());
        emit_debug_metrics(ctx.events, r.debug_metrics);
      }
      // Comes after the resets above, which would otherwise wipe the marks of an answer requested
      // here.
      promote_queued_questions(r, ctx.events, clock);
    }
  }
  if (!counted) return;
  if (!reservation) {
    log::warn(kRealtimeLogTarget,
              "[realtime][usage] reservation_id absent — impossible de reporter l'usage en direct pour cet échange "
              "(voir fetch_realtime_ephemeral_token)");
    return;
  }
  log::info(kRealtimeLogTarget, "[realtime][usage] Report en cours — reservationId={}, totalTokens={}", *reservation,
            *counted);
  // The session's running total is stored, not this response's share: responses of 100 and 50
  // tokens report 100, then 150. A failure is only logged and leaves the total in the record
  // unchanged.
  auto recorded = ctx.record_usage ? ctx.record_usage(*reservation, *counted)
                                   : Result<void>(fail("the usage outbox is not registered"));
  if (!recorded) log::error(kRealtimeLogTarget, "[realtime][usage] local_record_failed: {}", recorded.error());
  else log::info(kRealtimeLogTarget, "[realtime][usage] local_report_saved total={}", *counted);
}

void on_audio_item(ServerEventContext& ctx, const json::Value& event, bool speech_started) {
  const auto* item_id = member(event, "item_id");
  if (!item_id || !item_id->is_string()) return;
  auto lock = lock_current(ctx);
  if (!lock) return;
  on_audio_item_registered(**lock, ctx.state.clock(), *item_id, speech_started);
}

void on_stopped(ServerEventContext& ctx) {
  auto lock = lock_current(ctx);
  if (!lock) return;
  on_speech_stopped(**lock, ctx.state.clock());
}

void on_transcript_delta(ServerEventContext& ctx, const json::Value& event) {
  const auto* delta = string_at(event, {"delta"});
  if (!delta) return;
  auto lock = lock_current(ctx);
  if (!lock) return;
  // A missing item id or content index is passed on as JSON null, leaving its treatment to the
  // transcript code.
  on_transcription_delta(**lock, ctx.events, ctx.state.clock(), or_null(member(event, "item_id")),
                         or_null(member(event, "content_index")), *delta);
}

void on_transcript_completed(ServerEventContext& ctx, const json::Value& event) {
  const auto* transcript = string_at(event, {"transcript"});
  if (!transcript) return;
  const Clock& clock = ctx.state.clock();
  {
    auto lock = lock_current(ctx);
    if (!lock) return;
    // A false result ends the handling here, so the timing figures keep their earlier values.
    if (!on_transcription_completed(**lock, ctx.events, clock, or_null(member(event, "item_id")),
                                    or_null(member(event, "content_index")), *transcript))
      return;
  }
  DebugMetrics metrics;
  {
    // A second lock section, with the connection checked anew because it may have changed since
    // the first.
    auto lock = lock_current(ctx);
    if (!lock) return;
    auto& r = **lock;
    r.debug_metrics.stt_ms = millis_since(clock, r.last_audio_at);
    r.last_transcript_at = clock.steady_now();
    r.debug_metrics.updated_at = unix_millis_or_zero(clock.wall_now());
    metrics = r.debug_metrics;
  }
  // Sent from the copy, with the lock already released.
  emit_debug_metrics(ctx.events, metrics);
}

void on_transcript_failed(ServerEventContext& ctx, const json::Value& event) {
  {
    auto lock = ctx.state.lock();
    if (lock) {
      if (!is_current_session(**lock, ctx.own)) return;
      on_transcription_failed(**lock, ctx.events, ctx.state.clock(), or_null(member(event, "item_id")),
                              or_null(member(event, "content_index")));
    }
  }
  log::warn(kRealtimeLogTarget, "[realtime][transcription] item_failed");
  // A billing error replaces the general failure event with the service-unavailable one and a
  // request to close the socket.
  if (classify_service_error(event)) {
    report_service_unavailable(ctx.events, ctx.own);
    return;
  }
  ctx.events.emit(kAnswerErrorEvent("Realtime transcription failed"));
}

}  // namespace

// The code is looked at first and the type second, so an unfamiliar code with the type
// "insufficient_quota" still counts as a billing error. An event without either does not.
bool classify_service_error(const json::Value& event) {
  auto billing = [](const std::string* s) {
    return s && (*s == "billing_hard_limit_reached" || *s == "insufficient_quota" || *s == "billing_not_active");
  };
  const auto* code = string_at(event, {"error", "code"});
  if (billing(code)) return true;
  return billing(string_at(event, {"error", "type"}));
}

// The close request travels through the writer's queue, behind the messages already put there. Its
// result is ignored, since a failed put means the writer has gone.
void report_service_unavailable(shell::EventBus& events, const WsSender& writer) {
  log::error(kRealtimeLogTarget, "[realtime] service indisponible (quota/facturation OpenAI) — session arrêtée");
  events.emit(kServiceUnavailableEvent());
  (void)writer.send(WsMessage::close());
}

std::optional<std::string> parse_response_done_reason(const json::Value* reason) {
  if (!reason || !reason->is_string()) return std::nullopt;
  const auto& s = reason->get_ref<const std::string&>();
  if (s == "turn_detected" || s == "content_filter" || s == "client_cancelled" || s == "max_output_tokens") return s;
  return std::nullopt;
}

void emit_debug_metrics(shell::EventBus& events, const DebugMetrics& metrics) {
  events.emit(kDebugMetricsEvent(metrics));
}

Result<void> record_response_usage(shell::Application& app, std::string_view reservation, std::uint64_t total) {
  auto outbox = usage_outbox::usage_outbox_state(app);
  return usage_outbox::record_usage_total(*outbox, account::api_base_url(app.environment()), reservation, total);
}

void apply_server_event(ServerEventContext& ctx, std::string_view text) {
  {
    // Spares parsing the frames of a replaced connection. The lock is released again before the
    // handlers run, because they take it themselves, and so they must repeat the check where it
    // matters.
    auto lock = ctx.state.lock();
    if (!lock || !is_current_session(**lock, ctx.own)) return;
  }
  auto parsed = json::parse(text);
  if (!parsed) return;
  const json::Value& event = parsed->value;
  const auto* type_value = member(event, "type");
  if (!type_value || !type_value->is_string()) return;
  const auto& type = type_value->get_ref<const std::string&>();
  // Both names of the text fragment event lead to one handler, and a type not listed here is
  // ignored.
  if (type == "error") on_error(ctx, event);
  else if (type == "session.created") on_session_created(ctx);
  else if (type == "session.updated") on_session_updated(event);
  else if (type == "response.created") on_response_created(ctx, event);
  else if (type == "response.text.delta" || type == "response.output_text.delta") on_text_delta(ctx, event);
  else if (type == "response.done") on_response_done(ctx, event);
  else if (type == "input_audio_buffer.committed") on_audio_item(ctx, event, false);
  else if (type == "input_audio_buffer.speech_started") on_audio_item(ctx, event, true);
  else if (type == "input_audio_buffer.speech_stopped") on_stopped(ctx);
  else if (type == "conversation.item.input_audio_transcription.delta") on_transcript_delta(ctx, event);
  else if (type == "conversation.item.input_audio_transcription.completed") on_transcript_completed(ctx, event);
  else if (type == "conversation.item.input_audio_transcription.failed") on_transcript_failed(ctx, event);
}

// Runs through without suspending, so a frame is fully applied before an awaiting reader goes on
// to the next. The text is taken by value and stays alive in the coroutine's own frame.
asio::awaitable<void> dispatch_server_event(ReaderContext& ctx, std::string text) {
  auto app = ctx.app;
  ServerEventContext sctx{*ctx.state, app->events(), ctx.own, ctx.instructions,
                          [app](std::string_view reservation, std::uint64_t total) {
                            return record_response_usage(*app, reservation, total);
                          }};
  apply_server_event(sctx, text);
  co_return;
}

}  // namespace vrix::realtime
