#pragma once
// The context summary: the service condenses the résumé, the attachments and the user's
// description of the conversation into one text, which then stands in for the documents in every
// listen session until a document changes.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/async/asio.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "notes/resume/resume_db.hpp"
#include "base/http.hpp"

namespace vrix::notes {

// The time limits of the document requests. The defaults are the program's; a test registers its
// own record in the state registry to shorten them.
struct DocumentLimits {
  std::chrono::milliseconds summary_connect{15'000};
  // A service that accepts the request and then stays silent must not hold the command forever.
  std::chrono::milliseconds summary_total{120'000};
  // The transcription of a document image: a service that stops streaming, or never ends, must not
  // hold an import forever.
  std::chrono::milliseconds vision_connect{15'000};
  std::chrono::milliseconds vision_idle{45'000};
  std::chrono::milliseconds vision_total{120'000};
};

inline constexpr std::string_view kSummarizePath = "/api/listen/context/summarize";
inline constexpr std::string_view kInvalidSummaryText = "Invalid summary response: missing summary field";
inline constexpr std::string_view kDocumentsChangedText =
    "Context documents changed while summarizing; the summary was not stored.";

// The reply's "summary" when it is a string with something other than white space, else
// kInvalidSummaryText.
Result<std::string> summary_from_reply(const json::Value& reply);

// Reads the documents, asks the service at `base_url` for their summary and stores it; the stored text, or none
// when there is nothing to summarise (any stored summary is then deleted and nothing is sent).
// The `ResumeDb` lock is held only to read and to store, never while the request is in flight; a
// document change meanwhile makes the reply worthless, and it is not stored. A failure leaves the
// stored summary as it was. Runs on the runtime.
asio::awaitable<Result<std::optional<std::string>>> summarize_listen_context(ResumeDb& db, std::shared_ptr<http::Engine> http,
                                                                             std::string base_url, std::string token,
                                                                             std::optional<std::string> description,
                                                                             DocumentLimits limits);

}  // namespace vrix::notes
