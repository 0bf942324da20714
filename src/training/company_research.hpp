#pragma once
// Company research before an interview or a meeting: what the user typed (company, role, a link to
// the offer) is tidied and checked, posted to the service's research route, and the research text
// with its sources comes back for the preparation sheet and the practice that follows.
//
// The task runs on the runtime with a client of its own; it keeps no state and emits no events.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "command.hpp"

namespace vrix::training {

inline constexpr std::string_view kResearchInvalidRequest = "company_research_invalid_request";
inline constexpr std::string_view kResearchNetworkError = "company_research_network_error";
inline constexpr std::string_view kResearchInvalidReply = "company_research_invalid_reply";
inline constexpr std::string_view kResearchEmpty = "company_research_empty";

inline constexpr std::string_view kCompanyResearchPath = "/api/context/company";

// Limits in characters of the trimmed values.
inline constexpr std::size_t kMaxCompanyChars = 200;
inline constexpr std::size_t kMaxRoleChars = 300;
inline constexpr std::size_t kMaxUrlChars = 2'048;
// Bytes of the trimmed research text.
inline constexpr std::size_t kMaxResearchText = 20'000;
inline constexpr std::size_t kMaxResearchSources = 8;
// A valid reply is a few tens of kilobytes at most; a longer one is refused rather than held.
inline constexpr std::size_t kMaxResearchReply = 1024 * 1024;

struct CompanyResearchRequest {
  std::optional<std::string> company;
  std::optional<std::string> role;
  std::optional<std::string> url;
};
// Lenient: other members ignored, absent or null not given, a repeated member refused.
Result<CompanyResearchRequest> deserialize_company_research_request(const json::Value& value, const ArgSite& site);

// Not given (absent, or blank once trimmed of Unicode white space), the trimmed text, or
// "company_research_invalid_request" when it has more than `max_chars` characters.
Result<std::optional<std::string>> normalize_research_field(const std::optional<std::string>& field, std::size_t max_chars);

// The body sent for a request: {"company"?, "role"?, "url"?} of the trimmed values, absent members
// left out; "company_research_invalid_request" when neither a company nor a link is given, or the
// link starts with neither "https://" nor "http://" (exactly so, in lower case).
Result<json::Value> company_research_body(const CompanyResearchRequest& request);

struct CompanySource {
  std::string title;
  std::string url;
  bool operator==(const CompanySource&) const = default;

  static constexpr std::string_view page_name = "CompanySource";
  static constexpr auto fields = std::tuple{field("title", &CompanySource::title), field("url", &CompanySource::url)};
};
struct CompanyResearchResult {
  std::string context_text;  // trimmed
  std::vector<CompanySource> sources;
  bool operator==(const CompanyResearchResult&) const = default;

  static constexpr std::string_view page_name = "CompanyResearchResult";
  static constexpr auto fields = std::tuple{field("contextText", &CompanyResearchResult::context_text),
                                            field("sources", &CompanyResearchResult::sources)};
};

// The service's answer body: "company_research_invalid_reply" when it is not JSON,
// "company_research_empty" without a usable `contextText` (a text of 1 to 20,000 bytes once
// trimmed). An unreadable `sources` list is no fault: it gives no sources.
Result<CompanyResearchResult> read_company_research(std::string_view body);

CommandEntry research_company_command();

}  // namespace vrix::training

namespace vrix {
template <>
struct ArgDecoder<training::CompanyResearchRequest> {
  static constexpr std::string_view page_type = "{ company?: string | null; role?: string | null; url?: string | null }";
  static Result<training::CompanyResearchRequest> decode(const json::Value& v, const ArgSite& site) {
    return training::deserialize_company_research_request(v, site);
  }
};
}  // namespace vrix
