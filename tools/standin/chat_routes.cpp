/*
 * Answers chat and vision requests with canned text, streamed as server-sent events, and converts
 * between JSON and the server's reply and request records. Each route handler first checks the
 * bearer token against the shared account model, then parses the body without exceptions, picks an
 * answer from its shape, and cuts that answer into event lines closed by kDoneLine. The script
 * parser and the record writer at the end are independent of the routes: one turns a JSON array
 * into prepared replies, the other turns a received request into one line of JSON.
 */
#include "chat_routes.hpp"

#include <nlohmann/json.hpp>

#include "question_detection_route.hpp"

namespace vrix::standin {

namespace {

// Writes compact JSON on a single line, which a "data:" line needs. Invalid UTF-8 becomes the
// replacement character, where the library's default would throw.
std::string dump(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::optional<std::string> bearer(const RecordedRequest& r) {
  auto h = r.header("authorization");
  // The scheme must match exactly, including case and the single space; the seven characters cut
  // off below are "Bearer ". A header with nothing after them yields an empty token, which is left
  // to the model to judge.
  if (!h || !h->starts_with("Bearer ")) return std::nullopt;
  return h->substr(7);
}

const Reply kUnauthorized = Reply::json(401, R"({"code":"UNAUTHORIZED","message":"Invalid session token"})");

// The text of the last message whose role is "user", or nothing.
std::optional<std::string> last_user_message(const nlohmann::json& body) {
  // A body that failed to parse arrives as a discarded value, for which is_object() is false, so
  // it ends here as "no message".
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return std::nullopt;
  const auto& messages = body["messages"];
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->is_object() && it->value("role", "") == "user" && (*it)["content"].is_string())
      return (*it)["content"].get<std::string>();
  return std::nullopt;
}

std::string echo_answer(const std::optional<std::string>& question) {
  if (!question || question->empty()) return "Ask me anything about your interview or meeting.";
  return "You asked: \"" + *question + "\". A good answer starts with the point, then one concrete example.";
}

// A note summary request: no usage feature, the system's instructions first, the numbered
// transcript second.
bool is_summary_request(const RecordedRequest& req, const nlohmann::json& body) {
  // The header's mere presence rules a summary out, whatever its value. The second message is only
  // counted here; the route checks its content before using it.
  if (req.header("x-vrix-usage-feature")) return false;
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() || body["messages"].size() != 2) return false;
  const auto& first = body["messages"][0];
  return first.is_object() && first.value("role", "") == "system";
}

// A title and body made from the first transcript line, with a citation of it.
std::string summary_of(const std::string& numbered) {
  // Without a newline, find() gives npos and the whole text is taken. For "[0] Is a < b?\n[1] Yes"
  // the steps below leave "Is a &lt; b?".
  std::string first = numbered.substr(0, numbered.find('\n'));
  if (first.starts_with("[0] ")) first = first.substr(4);
  std::string escaped;
  // The line goes into HTML, so characters that could open a tag or an entity are escaped. Going
  // through the source once keeps the "&" of an added "&lt;" from being escaped again.
  for (char c : first) {
    if (c == '<') escaped += "&lt;";
    else if (c == '&') escaped += "&amp;";
    else escaped += c;
  }
  return dump({{"title", "Session notes"},
               {"content", "<h2>Summary</h2><p>The session opened with: " + escaped + " <vrix-ref seg=\"0\"/></p>"}});
}

// A practice coach request: the "ask" feature, a system message, and a user message that is the
// practice record's JSON text, which always starts with its kind.
std::optional<nlohmann::json> practice_request_of(const RecordedRequest& req, const nlohmann::json& body) {
  if (req.header("x-vrix-usage-feature").value_or("") != "ask") return std::nullopt;
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() || body["messages"].size() != 2) return std::nullopt;
  const auto& system = body["messages"][0];
  const auto& user = body["messages"][1];
  if (!system.is_object() || system.value("role", "") != "system") return std::nullopt;
  if (!user.is_object() || !user["content"].is_string()) return std::nullopt;
  const auto& content = user["content"].get_ref<const std::string&>();
  // The match is on exact text, with no space after the brace. An ordinary "ask" question
  // therefore fails here and gets the echo answer instead.
  if (!content.starts_with("{\"kind\"")) return std::nullopt;
  auto record = nlohmann::json::parse(content, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  return record;
}

// A reply of the shape the request asks for: a review for a transcript, a turn for a written
// practice, else a preparation sheet.
std::string practice_reply_text(const nlohmann::json& record) {
  // A long target would push the sheet's overview past what the program accepts from the model.
  std::string target = record.value("target", std::string());
  // The limit counts bytes: 200 still passes, 201 is replaced.
  if (target.empty() || target.size() > 200) target = "the role";
  // Tested before "exchanges", so a record holding both keys gets the review shape.
  if (record.contains("turns")) {
    return dump({{"summary", "You answered clearly and stayed on the question. Give one figure per example next time."},
                 {"strengths", {"Clear structure in your answers", "You named your own part in the work"}},
                 {"gaps", {"Few measurable results"}},
                 {"priorities", {"Prepare two results with a figure each"}},
                 {"questions", {{{"question", "Tell me about a project you led"}, {"note", "Good story; end on the result."}, {"retry", true}}}},
                 {"followUp", ""}});
  }
  if (record.contains("exchanges")) {
    // The closing remark comes when the record asks to finish or already holds five exchanges;
    // with four and no "finish" the reply is still a question.
    const bool review = record.value("finish", false) || (record["exchanges"].is_array() && record["exchanges"].size() >= 5);
    return dump({{"text", review ? "You kept your answers short and concrete. Next time, close each one with its result."
                                 : "To start: what drew you to " + target + ", and what would you bring in your first months?"}});
  }
  return dump({{"overview", "Prepare to explain why " + target + " fits your experience, and what you know of the company."},
               {"likelyQuestions", {"Why this role?", "Tell me about a difficult project.", "Where do you want to be in three years?"}},
               {"questionsToAsk", {"What does success look like after six months?", "How is the team organised?"}},
               {"stories", nlohmann::json::array()},
               {"watchOuts", {"Have one concrete result ready for each claim."}}});
}

Reply practice_stream(const std::string& text) {
  std::vector<std::string> lines;
  // Rounds up so that at most three pieces result: 100 bytes give a step of 34 and pieces of 34,
  // 34 and 32. The added 1 also keeps the step above zero for short texts.
  const std::size_t third = text.size() / 3 + 1;
  for (std::size_t at = 0; at < text.size(); at += third) lines.push_back(openai_delta_line(text.substr(at, third)));
  lines.push_back(openai_finish_line("stop", 120, 60));
  // Repeats the finish line's counts in an event without choices. The total is written out by
  // hand, so 120, 60 and 180 must change together.
  lines.push_back("data: " + dump({{"choices", nlohmann::json::array()}, {"usage", {{"prompt_tokens", 120}, {"completion_tokens", 60}, {"total_tokens", 180}}}}) + "\n\n");
  lines.emplace_back(kDoneLine);
  return sse_reply(lines);
}

Reply openai_stream(const std::string& answer) {
  std::vector<std::string> lines;
  for (const auto& p : word_pieces(answer, 2)) lines.push_back(openai_delta_line(p));
  // The completion count is the number of pieces sent, not a real token count.
  lines.push_back(openai_finish_line("stop", 12, static_cast<int>(word_pieces(answer, 2).size())));
  lines.emplace_back(kDoneLine);
  return sse_reply(lines);
}

// An absent or non-integer value counts as no delay and is not reported as a fault.
std::chrono::milliseconds millis(const nlohmann::json& v, const char* key) {
  return std::chrono::milliseconds(v.is_object() && v.contains(key) && v[key].is_number_integer() ? v[key].get<long long>() : 0);
}

}  // namespace

// A text event has a null finish_reason; openai_finish_line is its counterpart, with an empty
// delta and a reason. The blank line at the end is what closes a server-sent event.
std::string openai_delta_line(std::string_view content) {
  return "data: " + dump({{"choices", {{{"delta", {{"content", std::string(content)}}}, {"finish_reason", nullptr}}}}}) + "\n\n";
}

std::string openai_finish_line(std::string_view finish_reason, int prompt_tokens, int completion_tokens) {
  return "data: " +
         dump({{"choices", {{{"delta", nlohmann::json::object()}, {"finish_reason", std::string(finish_reason)}}}},
               {"usage",
                {{"prompt_tokens", prompt_tokens},
                 {"completion_tokens", completion_tokens},
                 {"total_tokens", prompt_tokens + completion_tokens}}}}) +
         "\n\n";
}

Reply sse_reply(const std::vector<std::string>& lines) {
  Reply reply;
  reply.headers.emplace_back("Content-Type", "text/event-stream");
  for (const auto& l : lines) reply.chunks.push_back(Chunk{std::chrono::milliseconds(0), l});
  return reply;
}

// The handlers capture the shared pointer by value, so the account model lives at least as long as
// they do.
void install_chat_routes(Server& server, std::shared_ptr<AccountModel> model) {
  server.on("POST", std::string(kOpenAiStreamPath), [model](const RecordedRequest& req) {
    auto token = bearer(req);
    if (!token || !model->valid(*token)) return kUnauthorized;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    // The two special shapes cannot both match, as one needs the usage header absent and the other
    // needs it to be "ask". Anything else, even a body that is not JSON, gets the echo answer.
    if (is_summary_request(req, body)) {
      const auto& transcript = body["messages"][1];
      return openai_stream(summary_of(transcript.is_object() && transcript["content"].is_string() ? transcript["content"].get<std::string>() : ""));
    }
    if (auto practice = practice_request_of(req, body)) return practice_stream(practice_reply_text(*practice));
    return openai_stream(echo_answer(last_user_message(body)));
  });
  server.on("POST", std::string(kClaudeStreamPath), [model](const RecordedRequest& req) {
    auto token = bearer(req);
    if (!token || !model->valid(*token)) return kUnauthorized;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::vector<std::string> lines;
    const auto answer = echo_answer(last_user_message(body));
    // Events on this route carry a "type" field in place of the "choices" array, so the OpenAI
    // line helpers do not fit.
    for (const auto& p : word_pieces(answer, 2)) lines.push_back("data: " + dump({{"type", "text_delta"}, {"text", p}}) + "\n\n");
    lines.push_back("data: " + dump({{"type", "usage"}, {"usage", {{"input_tokens", 12}, {"output_tokens", 20}}}}) + "\n\n");
    lines.emplace_back(kDoneLine);
    return sse_reply(lines);
  });
  server.on("POST", std::string(kVisionPath), [model](const RecordedRequest& req) {
    auto token = bearer(req);
    if (!token || !model->valid(*token)) return kUnauthorized;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::string prompt = body.is_object() && body.contains("prompt") && body["prompt"].is_string() ? body["prompt"].get<std::string>() : "";
    // A document page to transcribe (the import's fixed instruction): a short transcribed résumé.
    if (prompt.starts_with(kTranscriptionPromptStart))
      return openai_stream("Jane Doe\nSoftware Engineer\n\nExperience\n- Built the billing service, 2019–2024\n");
    return openai_stream("The screen shows a window with text. About \"" + prompt +
                         "\": read the highlighted part first, then answer it point by point.");
  });
}

// All or nothing: the first fault drops the entries read so far and names the entry by its index
// from zero. `error` may be null and is left untouched on success. An empty array is a valid
// script with no replies.
std::optional<std::vector<ScriptedReply>> parse_reply_script(std::string_view text, std::string* error) {
  auto fault = [&](std::string what) -> std::optional<std::vector<ScriptedReply>> {
    if (error) *error = std::move(what);
    return std::nullopt;
  };
  // Text that is not JSON at all gives a discarded value, and so the same message as JSON of
  // another type.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_array()) return fault("the script is not a JSON array");
  std::vector<ScriptedReply> out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto& e = doc[i];
    const std::string at = "entry " + std::to_string(i);
    if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) return fault(at + ": no \"path\"");
    ScriptedReply s;
    s.method = e.value("method", std::string("POST"));
    s.path = e["path"].get<std::string>();
    Reply& r = s.reply;
    // Checked first because value() would quietly convert a number such as -1 or 200.5.
    if (e.contains("status") && !e["status"].is_number_unsigned()) return fault(at + ": \"status\" is not a number");
    r.status = e.value("status", 200u);
    if (e.contains("headers")) {
      if (!e["headers"].is_array()) return fault(at + ": \"headers\" is not an array of pairs");
      for (const auto& h : e["headers"]) {
        if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
          return fault(at + ": \"headers\" is not an array of pairs");
        r.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
      }
    }
    r.body = e.value("body", std::string());
    r.delay = millis(e, "delayMs");
    r.stall = e.value("stall", false);
    if (e.contains("chunks")) {
      if (!e["chunks"].is_array()) return fault(at + ": \"chunks\" is not an array");
      for (const auto& c : e["chunks"]) {
        if (!c.is_object() || !c.contains("data") || !c["data"].is_string()) return fault(at + ": a chunk without \"data\"");
        r.chunks.push_back(Chunk{millis(c, "delayMs"), c["data"].get<std::string>(), c.value("stall", false)});
      }
    }
    // Taken as given and not compared with the body or chunks, so a script can announce a length
    // that differs from what it sends.
    if (e.contains("contentLength")) {
      if (!e["contentLength"].is_number_unsigned()) return fault(at + ": \"contentLength\" is not a byte count");
      r.content_length = e["contentLength"].get<std::size_t>();
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string request_record_line(const RecordedRequest& request) {
  // The ordered type keeps the fields as inserted; plain json would sort them by name.
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["method"] = request.method;
  line["path"] = request.path;
  // Pairs in an array preserve repeated headers and their order, which an object would lose.
  // Starting from array() makes a request without headers give [] and not null.
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  for (const auto& [k, v] : request.headers) headers.push_back({k, v});
  line["headers"] = std::move(headers);
  line["body"] = request.body;
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vrix::standin
