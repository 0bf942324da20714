/*
 * Turns a finished stretch of speech into an answered request. A ticker runs one step per period;
 * the step takes a silent, fully transcribed turn out of the tracker under the record's lock,
 * builds the prompt, and runs the detection exchange with the lock released. Meanwhile a detached
 * watcher cancels the exchange if the session or turn sequence changes. The step then locks again,
 * drops a stale outcome, and otherwise lets `finish_turn_cycle` settle the request table and emit
 * the events.
 */
#include "realtime/end_of_turn.hpp"

#include <algorithm>
#include <atomic>

#include "account/service_api.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "realtime/answer_presentation.hpp"
#include "realtime/promotion_scheduler.hpp"
#include "realtime/request_commands.hpp"
#include "realtime/server_events.hpp"
#include "shell/application.hpp"
#include "base/async/asio.hpp"
#include "base/async/clock_wait.hpp"
#include "shell/event_bus.hpp"
#include "base/http.hpp"

namespace vrix::realtime {

namespace {

ListenRequest* find_turn_request(RequestTable& table, std::string_view id) {
  auto found = std::ranges::find(table.requests, id, &ListenRequest::id);
  return found == table.requests.end() ? nullptr : &*found;
}

bool silent_for(const TurnTracker& turn, Clock::SteadyTime now, std::chrono::milliseconds silence) {
  // With a silence of 500 ms, a stop at 1000 ms counts from 1500 ms on. A missing stop time, or
  // one later than `now`, counts as not yet silent.
  return turn.speech_stopped_at && now >= *turn.speech_stopped_at && now - *turn.speech_stopped_at >= silence;
}

bool cycle_is_current(const RealtimeRecord& r, const WsSender& own, std::uint64_t turn_sequence) {
  // The counter is compared as well as the session, so raising it makes a running cycle stale even
  // though the socket is still the same.
  return is_current_session(r, own) && r.turn_sequence_counter == turn_sequence;
}

std::uint64_t cycle_elapsed_ms(const Clock& clock, const TurnCycle& cycle) {
  return elapsed_millis(cycle.started_at, clock.steady_now());
}

void finish_failed(RealtimeRecord& r, shell::EventBus& events, const TurnCycle& cycle, std::string_view why) {
  std::optional<std::string> id = cycle.request_id;
  // No fragment has opened a request yet, so one is created to keep the failed turn in the list.
  // With a full table there is none, and the error event alone tells of the failure.
  if (!id) id = create_turn_request(r.requests, cycle.turn_text, cycle.turn_text);
  if (id) {
    // `finish_generation` takes no id and settles the generation in flight, so this request has to
    // be the one in flight first.
    if (r.requests.in_flight_id != *id) start_generation(r.requests, *id, uuid::v4());
    if (auto* q = find_turn_request(r.requests, *id)) {
      q->question = cycle.turn_text;
      ++q->version;
    }
    (void)finish_generation(r.requests, false);
  }
  emit_listen_requests(events, r.requests);
  events.emit(kAnswerErrorEvent(kTurnNotAnsweredText));
  log::warn(kEndOfTurnLogTarget, "[realtime][end-of-turn] failed reason={}", why);
}

void finish_answered(RealtimeRecord& r, shell::EventBus& events, const Clock& clock, const TurnCycle& cycle,
                     const DetectedAnswer& answer) {
  const std::string question = answer.question.value_or(cycle.turn_text);
  const bool streamed = cycle.request_id.has_value();
  std::optional<std::string> id = cycle.request_id;
  if (!id) id = create_turn_request(r.requests, question, cycle.turn_text);
  // The answer has nowhere to go when the table is full and no request was opened during the
  // exchange; the user gets the limit message instead.
  if (!id) {
    events.emit(kAnswerErrorEvent(kRequestLimitText));
    return;
  }
  if (auto* q = find_turn_request(r.requests, *id)) {
    q->translation_language = context_language(r.context_json);
    q->question = question;
    ++q->version;
  }
  // An answer that was not streamed is fed in as one delta, so it passes through the same start,
  // append and finish calls as a streamed one.
  if (!streamed) {
    start_generation(r.requests, *id, uuid::v4());
    (void)append_answer_delta(r.requests, answer.answer);
  }
  auto finished = finish_generation(r.requests, true);
  std::optional<ListenRequest> latest;
  // Looked up by id again, after the generation has been finished, so that the copy taken for the
  // events holds the final state and the cues.
  if (auto* q = find_turn_request(r.requests, *id)) {
    // The service chose the cues from the final object; they replace what the text's block gave.
    q->cues = answer.cues;
    latest = *q;
  } else {
    latest = std::move(finished);
  }
  r.promotion_question = question;
  emit_question_promoted(events, question, kEndOfTurnPriority);
  if (!streamed) emit_answer_start(events, question);
  // The window shows the request's visible answer: the cue and follow-up blocks never reach it.
  const std::string visible = latest ? latest->answer : answer.answer;
  emit_answer_chunk(events, visible, question);
  if (latest) emit_request_updated(events, *latest);
  emit_listen_requests(events, r.requests);
  emit_answer_end(events, visible, question);
  log::info(kEndOfTurnLogTarget, "[realtime][end-of-turn] answered elapsed_ms={}", cycle_elapsed_ms(clock, cycle));
}

// Abandons the cycle's exchange as soon as the cycle goes stale, so a resumed session is answered at
// once instead of after the exchange's own time limit. Ends by itself at the first tick after the
// exchange.
struct StaleWatch {
  // Shared by the step and the detached watcher, which can outlive the step by up to one period;
  // hence atomic and held by shared pointer.
  std::atomic<bool> done{false};
};

boost::asio::awaitable<void> watch_for_stale(std::shared_ptr<RealtimeState> state, WsSender own, std::uint64_t turn_sequence,
                                             std::shared_ptr<http::CancelSignal> cancel, std::shared_ptr<StaleWatch> watch,
                                             std::chrono::milliseconds period, std::shared_ptr<const Clock> ticks) {
  while (!watch->done) {
    co_await async::sleep_for(*ticks, period);
    // Tested again after the sleep, since the exchange may have ended meanwhile and a late cancel
    // would serve nothing.
    if (watch->done) co_return;
    // Stays true when the lock cannot be taken, so an unusable record also cancels the exchange.
    bool stale = true;
    if (auto lock = state->lock()) stale = !cycle_is_current(**lock, own, turn_sequence);
    if (stale) {
      cancel->cancel();
      co_return;
    }
  }
}

}  // namespace

TakenTurn take_completed_turn(TurnTracker& turn, Clock::SteadyTime now, std::chrono::milliseconds silence) {
  // An overflowed turn is given up once it is silent, without waiting for its segments to become
  // final. While speech goes on it is left alone, so one long turn is reported once, at its end.
  if (turn.overflowed && !turn.speech_active) {
    if (silent_for(turn, now, silence)) {
      close_speech_turn(turn);
      return {TakenTurn::Kind::too_large, {}};
    }
  } else if (turn.speech_active) {
    return {};
  }
  if (turn.segments.empty()) return {};
  // A segment still being transcribed holds back the whole turn; taking it early would lose the
  // end of its text.
  if (!std::ranges::all_of(turn.segments, &SpeechSegment::is_final)) return {};
  if (!silent_for(turn, now, silence)) return {};

  auto segments = std::move(turn.segments);
  turn.segments.clear();
  // Transcripts can arrive out of order: (2,0), (1,1), (1,0) become (1,0), (1,1), (2,0). The sort
  // is stable, so equal keys keep their order of arrival.
  std::ranges::stable_sort(segments, [](const SpeechSegment& a, const SpeechSegment& b) {
    return std::tie(a.order, a.content_index) < std::tie(b.order, b.content_index);
  });
  std::string joined;
  for (auto& segment : segments) {
    const auto piece = text::trim_white_space(segment.text);
    if (!piece.empty()) {
      if (!joined.empty()) joined += '\n';
      joined += piece;
    }
    // Blank segments are remembered too, since they have been consumed just like the others. The
    // list is bounded below by dropping its oldest ids.
    turn.finished_item_ids.push_back(std::move(segment.item_id));
  }
  while (turn.finished_item_ids.size() > kMaxFinishedItemIds) turn.finished_item_ids.pop_front();
  // The next turn needs a stop time of its own; the old one would make it look silent at once.
  turn.speech_stopped_at.reset();

  // By now the segments have left the tracker, so a blank or oversized turn is consumed and will
  // not be looked at again on the next tick.
  if (joined.empty()) return {};
  if (text::utf16_length(joined) > kMaxTurnUtf16) return {TakenTurn::Kind::too_large, {}};
  return {TakenTurn::Kind::text, std::move(joined)};
}

std::optional<std::string> create_turn_request(RequestTable& table, std::string_view question, std::string_view turn_text) {
  // A full table refuses the new request rather than pushing out an old one; callers must handle
  // the empty result.
  if (table.requests.size() >= kMaxRequests) return std::nullopt;
  ListenRequest q;
  q.id = uuid::v4();
  q.task_id = q.id;
  q.task_revision = 1;
  q.question = std::string(question);
  q.transcript_snapshot = std::string(turn_text);
  q.memory_snapshot = json::Value::array();
  q.generation_order = 0;
  q.version = 1;
  q.priority = kEndOfTurnPriority;
  q.status = RequestStatus::available;
  // Copied before the request is moved into the table, which leaves `q.id` unspecified.
  std::string id = q.id;
  table.requests.push_back(std::move(q));
  return id;
}

void finish_turn_cycle(RealtimeRecord& r, shell::EventBus& events, const Clock& clock, const TurnCycle& cycle,
                       const DetectionOutcome& outcome) {
  switch (outcome.kind) {
    case DetectionOutcome::Kind::no_answer:
      // Fragments of white space only: the request they opened must not stay in flight, where it
      // would block every later cycle; it is settled as a failed one, without an error.
      if (cycle.request_id) {
        if (auto* q = find_turn_request(r.requests, *cycle.request_id)) {
          q->question = cycle.turn_text;
          ++q->version;
        }
        // Finishes the generation only if it belongs to this cycle; another request in flight must
        // not be ended by it.
        if (r.requests.in_flight_id == cycle.request_id) (void)finish_generation(r.requests, false);
        emit_listen_requests(events, r.requests);
      }
      log::info(kEndOfTurnLogTarget, "[realtime][end-of-turn] ignored elapsed_ms={}", cycle_elapsed_ms(clock, cycle));
      return;
    case DetectionOutcome::Kind::failed:
      finish_failed(r, events, cycle, outcome.reason);
      return;
    case DetectionOutcome::Kind::answer:
      finish_answered(r, events, clock, cycle, outcome.answer);
      return;
  }
}

boost::asio::awaitable<void> end_of_turn_step(const EndOfTurnContext& ctx) {
  auto& state = *ctx.state;
  const Clock& clock = state.clock();
  TurnCycle cycle;
  cycle.service_url = ctx.service_url;
  std::string context;
  {
    auto lock = state.lock();
    if (!lock) co_return;
    auto& r = **lock;
    // All of this is tested before the turn is taken, so speech that ends while another request is
    // selected or in flight stays in the tracker for a later tick.
    if (!is_current_session(r, ctx.own) || !r.active || r.paused || r.end_of_turn_running || r.response_requested ||
        r.requests.selected_id || r.requests.in_flight_id || !r.session_token)
      co_return;
    auto taken = take_completed_turn(r.turn, clock.steady_now(), ctx.limits.silence);
    if (taken.kind == TakenTurn::Kind::none) co_return;
    // The tracker has already let go of the oversized turn and the running flag is not yet set, so
    // returning here leaves the next turn free to start a cycle.
    if (taken.kind == TakenTurn::Kind::too_large) {
      log::warn(kEndOfTurnLogTarget, "[realtime][end-of-turn] failed reason={}", detection_reason::kTurnTooLarge);
      ctx.events.emit(kAnswerErrorEvent(kTurnTooLongText));
      co_return;
    }
    // Set under the same lock that took the turn, so no other step can start a second cycle. What
    // the exchange needs is copied before the lock is released.
    r.end_of_turn_running = true;
    context = build_answer_presentation(r.context_json, r.context_documents);
    cycle.turn_text = std::move(taken.text);
    cycle.session_token = *r.session_token;
    cycle.turn_sequence = r.turn_sequence_counter;
  }
  cycle.started_at = clock.steady_now();
  // Works on copies alone, so this possibly long cutting is done without holding up the record's
  // other users.
  cycle.prompt = build_turn_source(cycle.turn_text, context);

  auto cancel = std::make_shared<http::CancelSignal>();
  auto watch = std::make_shared<StaleWatch>();
  auto executor = co_await asio::this_coro::executor;
  // The watcher is detached and gets its own shared pointers and copies; a reference to this frame
  // could dangle once the step has returned.
  auto watcher = watch_for_stale(ctx.state, ctx.own, cycle.turn_sequence, cancel, watch, ctx.limits.period, ctx.limits.ticks);
  asio::co_spawn(executor, std::move(watcher), asio::detached);
  DetectionContext detection{state, ctx.events, ctx.own, ctx.limits, cancel, ctx.http};
  auto exchange = run_question_detection(cycle, detection);
  auto outcome = co_await std::move(exchange);
  // Set before the early returns below, so the watcher ends at its next tick even if the outcome
  // is dropped.
  watch->done = true;

  // The record may have changed in any way during the exchange, so nothing read under the first
  // lock is relied on without the check below.
  auto lock = state.lock();
  if (!lock) co_return;
  auto& r = **lock;
  // A stopped, replaced or paused session keeps what it has: the outcome is dropped unseen.
  if (!cycle_is_current(r, ctx.own, cycle.turn_sequence)) co_return;
  r.end_of_turn_running = false;
  finish_turn_cycle(r, ctx.events, clock, cycle, outcome);
}

boost::asio::awaitable<void> end_of_turn_ticker(EndOfTurnContext ctx) {
  const Clock& ticks = *ctx.limits.ticks;
  for (;;) {
    // Taken before the step, so the step's own duration counts towards the period instead of being
    // added to it.
    const auto deadline = ticks.steady_now() + ctx.limits.period;
    {
      auto lock = ctx.state->lock();
      // Ends the ticker once the session is replaced or its lock is unusable. A pause does not end
      // it: the step skips its work and the ticks go on, ready for a resume.
      if (!lock || !is_current_session(**lock, ctx.own)) co_return;
    }
    auto step = end_of_turn_step(ctx);
    co_await std::move(step);
    co_await async::sleep_until(ticks, deadline);
  }
}

namespace {
// The `app` parameter lives in the coroutine's frame and keeps the application, whose event bus
// the ticker uses, alive until the ticker ends.
boost::asio::awaitable<void> ticker_task(std::shared_ptr<shell::Application> app, std::shared_ptr<RealtimeState> state,
                                         WsSender own, EndOfTurnLimits limits) {
  EndOfTurnContext ctx{std::move(state), app->events(), std::move(own), limits, account::api_base_url(app->environment()),
                       app->state().get<http::Engine>()};
  auto ticker = end_of_turn_ticker(std::move(ctx));
  co_await std::move(ticker);
}
}  // namespace

void spawn_end_of_turn_ticker(shell::Application& app, std::shared_ptr<RealtimeState> state, WsSender own) {
  // `shared_from_this` requires that the application is already owned by a shared pointer. The
  // limits are read here once, so a running ticker keeps the values it started with.
  asio::co_spawn(app.runtime().io(), ticker_task(app.shared_from_this(), std::move(state), std::move(own), end_of_turn_limits(app)),
                 asio::detached);
}

EndOfTurnLimits end_of_turn_limits(shell::Application& app) {
  return app.tuning().get<EndOfTurnLimits>();
}

}  // namespace vrix::realtime
