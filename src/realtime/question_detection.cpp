/*
 * Posts one finished speech turn to the detection service and reduces whatever comes back to a
 * single DetectionOutcome. run_question_detection checks the prompt size, opens the exchange and
 * picks a path by content type: a plain JSON body is parsed whole, while a stream goes piece by
 * piece through DetectionStreamReader. The reader cuts lines, decodes events and passes each
 * non-empty fragment to a callback that updates the session under its lock. Both paths end in
 * parse_question_detection_answer, and a streamed answer is accepted only if its final text
 * matches the fragments already shown.
 */
#include "realtime/question_detection.hpp"

#include <limits>

#include "account/service_api.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "realtime/answer_cues.hpp"
#include "realtime/end_of_turn.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {

namespace reason = detection_reason;

namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kEventStreamType = "text/event-stream";

// A reply is read as an event stream only when its content type says so, exactly.
bool is_event_stream(const http::Headers& headers) {
  auto type = http::find_header(headers, "content-type");
  if (!type) return false;
  // Bytes outside ASCII are refused whether char is signed or not: they are either below the space
  // or above the tilde.
  for (char c : *type)
    if (c != '\t' && (c < ' ' || c > '~')) return false;
  // This compares a prefix, so "text/event-stream; charset=utf-8" passes. The comparison is
  // case-sensitive, and a value in other case is read as a plain JSON body.
  return type->starts_with(kEventStreamType);
}

}  // namespace

DetectionOutcome parse_question_detection_answer(const json::Value& response) {
  if (!response.is_object()) return DetectionOutcome::failure(reason::kUnsupportedContract);
  auto version = response.find("selectionVersion");
  // The version is settled before the content is looked at, so a reply of another version is
  // reported as unsupported_contract even if its content is broken too. The string "6" does not
  // count as the integer.
  if (version == response.end() || !json::is_integer(*version) || json::as_int64(*version) != kSelectionVersion)
    return DetectionOutcome::failure(reason::kUnsupportedContract);

  auto content = response.find("content");
  if (content == response.end() || !content->is_string()) return DetectionOutcome::failure(reason::kInvalidBody);
  const auto& content_text = content->get_ref<const std::string&>();
  // The key has to be present even when there is no answer: a missing "answer" is invalid_body,
  // while one that decodes to nothing becomes no_answer below.
  auto inner = json::parse(content_text);
  if (!inner || !inner->value.is_object() || !inner->value.contains("answer"))
    return DetectionOutcome::failure(reason::kInvalidBody);
  auto decoded = decode_answer(content_text);
  if (!decoded) return DetectionOutcome::failure(reason::kInvalidBody);
  if (!decoded->answer) return DetectionOutcome::nothing();
  DetectedAnswer out;
  out.question = std::move(decoded->question);
  // The cues are chosen while the answer is still in `decoded`; the next statement moves it out.
  out.cues = select_answer_cues(*decoded->answer, decoded->cues);
  out.answer = std::move(*decoded->answer);
  return DetectionOutcome::answered(std::move(out));
}

std::string_view map_service_error_reason(const json::Value* service_reason) {
  // The server_ prefix keeps these apart in the log from the client's own reasons, such as
  // stream_limit.
  static constexpr std::pair<std::string_view, std::string_view> kMapped[] = {
      {"timeout", "server_timeout"},
      {"output_limit", "server_output_limit"},
      {"content_filter", "server_content_filter"},
      {"invalid_output", "server_invalid_output"},
      {"stream_mismatch", "server_stream_mismatch"},
      {"provider_stream", "server_provider_stream"},
      {"provider_health", "server_provider_health"},
      {"incomplete_output", "server_incomplete_output"},
  };
  if (service_reason && service_reason->is_string()) {
    const auto& text = service_reason->get_ref<const std::string&>();
    for (const auto& [from, to] : kMapped)
      if (text == from) return to;
  }
  return reason::kStreamFailed;
}

std::optional<DetectionOutcome> DetectionStreamReader::feed(std::string_view piece) {
  // The cap applies to everything unconsumed, before any line is cut from it.
  if (lines_.push(piece) != LineSplitter::Push::ok) return DetectionOutcome::failure(reason::kStreamLimit);
  // A piece may hold several lines or only part of one. Complete lines are handled in order up to
  // the first outcome, and an unfinished tail waits in the splitter for the next piece.
  while (auto next = lines_.next())
    if (auto outcome = line(*next)) return outcome;
  return std::nullopt;
}

DetectionOutcome DetectionStreamReader::end_of_body() const {
  // A leftover tail means the body broke off inside a line, which is invalid_stream; a body that
  // stopped cleanly between lines but never completed is incomplete_stream.
  return DetectionOutcome::failure(lines_.empty() ? reason::kIncompleteStream : reason::kInvalidStream);
}

std::optional<DetectionOutcome> DetectionStreamReader::line(const LineSplitter::Line& l) {
  if (!l.utf8) return DetectionOutcome::failure(reason::kInvalidStream);
  const auto trimmed = text::trim_white_space(l.text);
  // Blank lines and other stream fields are skipped without ending the exchange. A "data: " line
  // with nothing after it is skipped too, since trimming removes the space that the prefix needs.
  if (!trimmed.starts_with(kDataPrefix)) return std::nullopt;
  auto parsed = json::parse(trimmed.substr(kDataPrefix.size()));
  if (!parsed) return DetectionOutcome::failure(reason::kInvalidStream);
  const json::Value& event = parsed->value;
  if (!event.is_object()) return DetectionOutcome::failure(reason::kInvalidStream);
  auto type = event.find("type");
  if (type == event.end() || !type->is_string()) return DetectionOutcome::failure(reason::kInvalidStream);
  const auto& kind = type->get_ref<const std::string&>();

  if (kind == "answer_delta") {
    auto delta = event.find("delta");
    if (delta == event.end() || !delta->is_string()) return DetectionOutcome::failure(reason::kInvalidStream);
    const auto& text = delta->get_ref<const std::string&>();
    accumulated_ += text;
    // The running count spares measuring the whole text again for each fragment. It is in UTF-16
    // units, so an emoji outside the basic plane adds 2; a total of 24,000 passes and 24,001
    // fails.
    accumulated_units_ += text::utf16_length(text);
    if (accumulated_units_ > kMaxStreamedAnswerUnits) return DetectionOutcome::failure(reason::kStreamLimit);
    // An empty fragment stops here, so it cannot cause the callback to create a request.
    if (text.empty()) return std::nullopt;
    if (auto failed = on_fragment_(text)) return DetectionOutcome::failure(*failed);
    return std::nullopt;
  }
  if (kind == "completed") {
    auto response = event.find("response");
    // An event without `response` is parsed as null, which fails as unsupported_contract.
    auto outcome = parse_question_detection_answer(response == event.end() ? json::Value(nullptr) : *response);
    if (outcome.kind == DetectionOutcome::Kind::failed) return outcome;
    // This stays empty for no_answer, so a "no answer" result that follows visible streamed text
    // is refused as invalid_stream.
    std::string_view final_text;
    if (outcome.kind == DetectionOutcome::Kind::answer) final_text = outcome.answer.answer;
    // The streamed text may end with white space the final answer does not carry.
    if (final_text != text::trim_white_space(accumulated_)) return DetectionOutcome::failure(reason::kInvalidStream);
    return outcome;
  }
  if (kind == "error") {
    auto service_reason = event.find("reason");
    return DetectionOutcome::failure(map_service_error_reason(service_reason == event.end() ? nullptr : &*service_reason));
  }
  // An event type not handled above ends the exchange rather than being skipped, so a new type on
  // the service side needs a branch here first.
  return DetectionOutcome::failure(reason::kInvalidStream);
}

http::Request question_detection_request(const TurnCycle& cycle) {
  json::Value body = json::Value::object();
  body["model"] = std::string(kQuestionDetectionModel);
  body["systemPrompt"] = std::string(kQuestionDetectionSystemPrompt);
  // The prompt becomes JSON text and then a string member of the body, so its quotes are escaped a
  // second time when the body is written.
  body["userPrompt"] = json::write(cycle.prompt);
  http::Request request;
  request.method = "POST";
  request.url = cycle.service_url + std::string(kQuestionDetectionPath);
  request.headers = {
      account::authorization_header(cycle.session_token),
      account::app_client_header(),
      {"X-Vrix-Selection-Version", std::to_string(kSelectionVersion)},
      {"X-Vrix-Answer-Cues", "1"},
      {"Accept", std::string(kEventStreamType)},
      account::content_type_json_header(),
  };
  request.body = json::write(body);
  return request;
}

// The cycle is held by reference, as are the state, events and sender inside `ctx`, so the caller
// must keep them alive until the coroutine has finished.
boost::asio::awaitable<DetectionOutcome> run_question_detection(TurnCycle& cycle, DetectionContext ctx) {
  // Exactly 20,000 units are still sent; a longer prompt fails before any connection is opened.
  if (json::utf16_size(cycle.prompt) > kMaxPromptUnits) co_return DetectionOutcome::failure(reason::kTurnTooLarge);
  log::info(kEndOfTurnLogTarget, "[realtime][end-of-turn] started version={} transcript_chars={}", kSelectionVersion,
            text::scalar_count(cycle.turn_text));

  // One limit for the whole exchange and nothing else: the stream's own checks bound what is kept.
  http::Client client(ctx.http, http::Limits{.total = ctx.limits.exchange, .max_body = std::numeric_limits<std::uint64_t>::max()});
  auto request = question_detection_request(cycle);
  request.cancel = ctx.cancel;
  auto opening = client.open(std::move(request));
  auto opened = co_await std::move(opening);
  if (!opened) co_return DetectionOutcome::failure(reason::kTransport);
  auto body = std::move(*opened);
  if (!body->success()) {
    log::warn(kEndOfTurnLogTarget, "[realtime][end-of-turn] rejected status={}", body->status());
    co_return DetectionOutcome::failure(reason::kHttpRejected);
  }

  // On this path the fragment callback never runs, so cycle.request_id stays as it was and the
  // caller gets an answer for which no request was created here.
  if (!is_event_stream(body->headers())) {
    auto reading = body->read_all();
    auto whole = co_await std::move(reading);
    if (!whole) co_return DetectionOutcome::failure(reason::kInvalidBody);
    auto parsed = json::parse(*whole);
    if (!parsed) co_return DetectionOutcome::failure(reason::kInvalidBody);
    co_return parse_question_detection_answer(parsed->value);
  }

  // Each non-empty fragment is shown at once, under one short lock section, while the cycle is
  // still the session's own.
  DetectionStreamReader reader([&](std::string_view delta) -> std::optional<std::string> {
    // The lock is released when the callback returns, before the loop below waits for the next
    // piece.
    auto lock = ctx.state.lock();
    if (!lock) return std::string(reason::kState);
    auto& r = **lock;
    // The session may have changed while the network was awaited. A replaced writer, a newer turn,
    // a stop or a pause each ends the exchange as cancelled before anything is written.
    if (!is_current_session(r, ctx.own) || r.turn_sequence_counter != cycle.turn_sequence || !r.active || r.paused)
      return std::string(reason::kCancelled);
    // Only the first fragment creates the request. The generation is started before the append
    // below, which is given no id and so relies on what the table holds.
    if (!cycle.request_id) {
      auto id = create_turn_request(r.requests, kStreamingQuestion, cycle.turn_text);
      if (!id) return std::string(reason::kRequestLimit);
      start_generation(r.requests, *id, uuid::v4());
      cycle.request_id = std::move(id);
      emit_answer_start(ctx.events, kStreamingQuestion);
    }
    auto updated = append_answer_delta(r.requests, delta);
    if (!updated) return std::string(reason::kInactiveRequest);
    if (text::utf16_length(updated->answer) > kMaxStreamedAnswerUnits) return std::string(reason::kStreamLimit);
    // The window is sent the whole answer so far, not just the new fragment.
    emit_answer_chunk(ctx.events, updated->answer, updated->question);
    emit_request_updated(ctx.events, *updated);
    return std::nullopt;
  });
  for (;;) {
    auto next = body->next();
    auto piece = co_await std::move(next);
    if (!piece) co_return DetectionOutcome::failure(reason::kTransport);
    // Reaching the end of the body is a failure in each case, because a good stream has already
    // returned from feed at its "completed" event.
    if (!*piece) co_return reader.end_of_body();
    if (auto outcome = reader.feed(**piece)) co_return *outcome;
  }
}

}  // namespace vrix::realtime
