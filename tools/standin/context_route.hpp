#pragma once
// The stand-in's context routes (installed with the service routes, for a valid session token).
// The context summary: POST /api/listen/context/summarize with {"attachments", "description",
// "resumeText"}.
// The default reply is made from the request, so a person trying the program sees a summary of the
// documents they gave; tests script other replies with `Server::queue` or `Server::on`.
#include <string_view>

#include "server.hpp"

namespace vrix::standin {

inline constexpr std::string_view kContextSummaryPath = "/api/listen/context/summarize";

// 200 {"summary": "…"}: the description and each document's name with the start of its text;
// 400 for a body that is not a JSON object.
Reply context_summary_from_request(const RecordedRequest& request);

// The company research route (installed the same way): POST /api/context/company with
// {"company"?, "role"?, "url"?}. The default reply is a short research text about the company or
// the link given, with two sources; 400 for a body that is not a JSON object or names neither.
inline constexpr std::string_view kCompanyResearchPath = "/api/context/company";
Reply company_research_from_request(const RecordedRequest& request);

}  // namespace vrix::standin
