#pragma once
// A session's transcript turned into a note's title and HTML body by the service's chat stream:
// the request, the reader of its streamed reply, the numbering of the transcript's lines and the
// citation markers of the returned HTML.
//
// Threads: the text functions anywhere; the two coroutines run on the runtime, await the network and
// hold no lock.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "chat/chat_request.hpp"
#include "base/async/asio.hpp"
#include "record_fields.hpp"

namespace vrix::chat {

struct Summary {
  std::string title;
  std::string content;
  bool operator==(const Summary&) const = default;

  static constexpr std::string_view page_name = "NoteSummary";
  static constexpr auto fields = std::tuple{field("title", &Summary::title), field("content", &Summary::content)};
};

// {"title", "content"} in that order, as the table writes it.
inline json::Record summary_to_json(const Summary& summary) { return record_to_json(summary); }

// The service's reply keeps a reader of its own rather than the table's, which would ignore other
// members and not take the pair form. Strictly: an object of exactly the members "title" and
// "content", both strings, each once, or the pair [title, content], with nothing but white space
// after it.
Result<Summary> parse_summary(std::string_view text);

// "[0] first", "[1] second", …: split at line feeds (a carriage return before one goes with it; a
// final line feed starts no further line; empty lines keep their number).
std::vector<std::string> numbered_transcript_lines(std::string_view transcript);

// Every citation marker written as `<vrix-ref seg="N"></vrix-ref>` when its seg names one of the
// `line_count` lines, else removed; stray closing tags removed; a marker left open ends the text.
std::string normalize_ref_markers(std::string_view content, std::size_t line_count);

// The system text of the summary request: the prompt, and the trimmed focus instruction after it
// when there is one.
std::string note_summary_system_text(std::string_view focus);

inline constexpr std::string_view kSummaryModel = "gpt-4o-mini";

// The summary request's body: the system text and the numbered transcript.
json::Value summary_request_body(std::string_view system_text, std::string_view numbered_transcript);

// The concatenated answer text of a completion stream, for a reply whose status is 2xx; for another
// status "Note generation request failed: {status} {first 500 characters of the body}". A reply
// whose text passes 1 MiB fails with "Note generation reply too large".
asio::awaitable<Result<std::string>> read_summary_stream(http::BodyStream& response, const ChatLimits& limits);

// The whole exchange with the service at `base_url` through the engine `http`: the request, its reply read, checked, trimmed and
// its markers normalised; the content made safe to render.
asio::awaitable<Result<Summary>> summarize_transcript(std::shared_ptr<http::Engine> http, std::string base_url, std::string transcript,
                                                      std::string token, std::string focus, ChatLimits limits);

}  // namespace vrix::chat
