/*
 * Turns a vision request into a streamed reply. The prompt's opening words choose the deltas, each
 * delta becomes one event, and the joined text is cut after every event to be sent in pieces.
 */
#include "vision_route.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "question_detection_route.hpp"

namespace vrix::standin {

std::string completion_delta_event(std::string_view content) {
  nlohmann::json event = {{"choices", nlohmann::json::array({{{"delta", {{"content", std::string(content)}}}, {"index", 0}}})}};
  // The dump stays on one line and escapes newlines within `content`, so a blank line occurs only
  // at an event's end. Invalid UTF-8 is replaced instead of throwing.
  return "data: " + event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

std::string completion_stream(const std::vector<std::string>& deltas, bool done) {
  std::string out;
  for (const auto& d : deltas) out += completion_delta_event(d);
  if (done) out += kCompletionDoneEvent;
  return out;
}

Reply vision_from_request(const RecordedRequest& request) {
  // With exceptions off, malformed JSON gives a discarded value, which fails `is_object` and gets
  // the 400.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("prompt") || !body["prompt"].is_string() || !body.contains("imageData") ||
      !body["imageData"].is_string())
    return Reply::json(400, R"({"error":"invalid_request"})");
  const std::string prompt = body["prompt"].get<std::string>();
  std::vector<std::string> deltas;
  if (prompt.starts_with("Transcribe all the readable text")) {
    deltas = {"Jane Doe\n", "Software Engineer\n\n", "Experience\n", "- Built the billing service, ", "2019–2024\n"};
  } else {
    deltas = {"The image shows ", "a document on a screen."};
  }
  std::string stream = completion_stream(deltas);
  // A cut after every event, a little apart, so the text is seen arriving.
  std::vector<std::size_t> cuts;
  // Each cut lies just past a blank line: five transcription deltas and the end line give six
  // cuts, the last at `stream.size()`.
  for (std::size_t at = stream.find("\n\n"); at != std::string::npos; at = stream.find("\n\n", at + 2)) cuts.push_back(at + 2);
  return event_stream_reply(stream, cuts, std::chrono::milliseconds(40));
}

}  // namespace vrix::standin
