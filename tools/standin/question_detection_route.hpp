#pragma once
// The stand-in's question-detection route (installed with the service routes, for a valid session
// token): POST /api/ai/openai/question-detection with {"model", "systemPrompt", "userPrompt"}, the
// prompt being the JSON text {"context", "transcript"} of a finished speech turn.
//
// The default reply is an event stream made from the request: a suggested answer to the turn in
// small "answer_delta" events a little apart, then the "completed" event with the final object, so a
// person trying the program sees an answer appear as it is written. Tests script other replies with
// `Server::queue`, built from the small functions below: any status, a JSON body, or events cut
// into pieces at chosen byte offsets, with delays or a stall after some pieces.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server.hpp"

namespace vrix::standin {

inline constexpr std::string_view kQuestionDetectionPath = "/api/ai/openai/question-detection";

// One event of the stream, written "data: <json>\n\n".
// Pieces of a few words each (a blank ends a word and stays with it), so an answer is seen being
// written.
std::vector<std::string> word_pieces(std::string_view text, std::size_t words_each);

std::string answer_delta_event(std::string_view delta);
// `response` is the raw JSON text of the final object (so tests can send malformed ones).
std::string completed_event(std::string_view response);
std::string error_event(std::string_view reason);

// The JSON text of an `Answer`: {"answer", "cues", "question"}, a missing answer written as null and
// a missing question left out.
std::string answer_content(const std::optional<std::string>& question, const std::optional<std::string>& answer,
                           const std::vector<std::string>& cues = {});
// The final object {"content": content, "selectionVersion": version}; `version` is raw JSON text.
std::string response_object(std::string_view content, std::string_view version = "6");

// A 200 reply with the content type "text/event-stream" whose body is `body` cut at the byte
// offsets `cuts` (ascending, inside the body), each piece written `delay` after the one before.
// With `stall_after`, only that many pieces are written and the connection is then held open.
Reply event_stream_reply(std::string_view body, const std::vector<std::size_t>& cuts = {},
                         std::chrono::milliseconds delay = {}, std::optional<std::size_t> stall_after = std::nullopt);

// The default reply for a request: a streamed answer to its transcript; 400 when the body or its
// prompt is not what the program sends.
Reply question_detection_from_request(const RecordedRequest& request, std::chrono::milliseconds pace = std::chrono::milliseconds(60));

}  // namespace vrix::standin
