#pragma once
// The stand-in's vision route (installed with the service routes, for a valid session token): POST
// /api/ai/openai/vision with {"detail", "imageData", "maxTokens", "prompt", "temperature", …},
// answered as a streamed chat completion ("data: {"choices":[{"delta":{"content":…}}]}" lines, then
// "data: [DONE]").
//
// The default reply is made from the request: a document transcription, known by its prompt, gets
// a short transcribed page; any other prompt a short description of the image. Tests script other
// replies with `Server::queue`, built from the functions below (status, chunk cuts, delays, stalls
// come from `event_stream_reply`).
#include <string>
#include <string_view>
#include <vector>

#include "server.hpp"

namespace vrix::standin {

inline constexpr std::string_view kVisionPath = "/api/ai/openai/vision";

// One "data: …\n\n" line carrying `content` as the first choice's delta.
std::string completion_delta_event(std::string_view content);
inline constexpr std::string_view kCompletionDoneEvent = "data: [DONE]\n\n";
// The deltas in order, then the end line unless `done` is false.
std::string completion_stream(const std::vector<std::string>& deltas, bool done = true);

// 200 with a streamed transcription or description; 400 for a body without a string prompt and
// image.
Reply vision_from_request(const RecordedRequest& request);

}  // namespace vrix::standin
