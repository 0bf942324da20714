#pragma once
// The stand-in's AI chat routes (installed with the service routes, for a valid session token):
//
//   POST /api/ai/openai/stream   the last user message echoed back as a short streamed answer,
//                                then a usage event and "data: [DONE]"; for a note summary request
//                                (no usage feature, a system message first) a streamed summary
//                                {"title", "content"} of the transcript; for a practice request
//                                (feature "ask", a system message, then the practice record whose
//                                JSON starts with "kind") a valid preparation sheet, review (the
//                                record has "turns") or written-practice turn (it has "exchanges")
//   POST /api/ai/claude/stream   the same in the second provider's event form
//   POST /api/ai/openai/vision   a short streamed description of the question about the image; for a
//                                document transcription (known by its instruction) a short
//                                transcribed page
//
// Tests script other replies with `Server::queue` (or a script file, see `parse_reply_script`).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server.hpp"
#include "service.hpp"

namespace vrix::standin {

inline constexpr std::string_view kOpenAiStreamPath = "/api/ai/openai/stream";
inline constexpr std::string_view kClaudeStreamPath = "/api/ai/claude/stream";
inline constexpr std::string_view kVisionPath = "/api/ai/openai/vision";
// How the document import's transcription instruction begins.
inline constexpr std::string_view kTranscriptionPromptStart = "Transcribe all the readable text";

// One "data: …" line of the default provider's stream: a delta of answer text, or the end event
// with a finish reason and usage.
std::string openai_delta_line(std::string_view content);
std::string openai_finish_line(std::string_view finish_reason, int prompt_tokens, int completion_tokens);
inline constexpr std::string_view kDoneLine = "data: [DONE]\n\n";

// A 200 event-stream reply of `lines` written as one chunk each.
Reply sse_reply(const std::vector<std::string>& lines);

void install_chat_routes(Server& server, std::shared_ptr<AccountModel> model);

// A script of queued replies, a JSON array of
//   {"method": "POST", "path": "/api/ai/openai/stream", "status": 200,
//    "headers": [["Content-Type", "text/event-stream"]], "body": "…", "delayMs": 0,
//    "stall": false, "chunks": [{"data": "…", "delayMs": 0, "stall": false}], "contentLength": 10}
// ("stall" before the head holds the connection without a reply; a chunk's "stall" holds it open
// after that chunk; a "contentLength" above the chunks' bytes closes the connection mid-body). Each
// entry is queued on its route in order. Nothing, and the fault in `error`, for a malformed script.
struct ScriptedReply {
  std::string method;
  std::string path;
  Reply reply;
};
std::optional<std::vector<ScriptedReply>> parse_reply_script(std::string_view text, std::string* error);

// One request as a JSON line: {"method", "path", "headers": [[name, value], …], "body"}.
std::string request_record_line(const RecordedRequest& request);

}  // namespace vrix::standin
