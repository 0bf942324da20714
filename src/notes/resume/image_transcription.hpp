#pragma once
// The text of one document image (a picked JPEG, PNG or WebP, or a page of a scanned PDF), as the
// service's vision model transcribes it from a streamed reply.
#include <string>
#include <string_view>

#include "base/async/asio.hpp"
#include "base/result.hpp"
#include "notes/resume/context_summary.hpp"
#include "base/http.hpp"

namespace vrix::notes {

inline constexpr std::string_view kTranscriptionInstruction =
    "Transcribe all the readable text in this document image exactly as written. Keep the structure "
    "(headings, sections, bullet points) where it helps readability. Output only the transcribed content "
    "— no commentary, no preamble and no markdown code fences.";

// Posts the image (a "data:image/…;base64,…" URL) with the instruction to the vision route of the
// service at `base_url`
// and gives the streamed text as it arrived, untrimmed. Failures: the HTTP client's text (it names
// the URL) when no status arrives or a time limit of `limits` passes, "Vision transcription failed:
// {status} {reason}" for a status outside 200–299 (its body unread), the stream reader's text when
// the body breaks. Runs on the runtime; holds no lock.
asio::awaitable<Result<std::string>> transcribe_document_image(std::shared_ptr<http::Engine> http, std::string base_url,
                                                               std::string data_url, std::string token, DocumentLimits limits);

}  // namespace vrix::notes
