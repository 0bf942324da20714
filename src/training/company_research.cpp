/*
 * Sends a company, a role and a link to the research service and turns its answer into a text with
 * sources. The request is decoded field by field, then research_company checks the token, builds
 * the body, posts it and reads the reply. Body building and reply reading are plain functions
 * without network access, so both can be exercised alone. Failures are short codes, except that a
 * refused status carries the text mapped from the service's reply.
 */
#include "training/company_research.hpp"

#include "account/service_api.hpp"
#include "base/http.hpp"
#include "base/record_reader.hpp"
#include "base/text.hpp"
#include "chat/chat_api_error.hpp"
#include "chat/chat_request.hpp"
#include "training/practice_request.hpp"

namespace vrix::training {

namespace {

// The order here fixes the indexes used by deserialize_company_research_request: 0 is company, 1
// role, 2 url.
constexpr json::FieldSpec kRequestFields[] = {{"company", false}, {"role", false}, {"url", false}};
constexpr json::RecordShape kRequestShape{"struct CompanyResearchRequest", kRequestFields};
// read_sources dereferences both fields without a null check, so neither can be made optional here
// without adding one there.
constexpr json::FieldSpec kSourceFields[] = {{"title"}, {"url"}};
constexpr json::RecordShape kSourceShape{"struct CompanySource", kSourceFields};

bool has_web_scheme(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

// The sources as the service listed them, or none at all when any entry cannot be read: a partial
// list would credit the research text to the wrong pages.
std::vector<CompanySource> read_sources(const json::Parsed& parsed) {
  const json::Value& root = parsed.value;
  auto member = root.find("sources");
  if (member == root.end()) return {};
  auto sources = json::read_sequence<CompanySource>(*member, [&](const json::Value& entry, std::size_t i) -> Result<CompanySource> {
    // Repeated keys are looked up by the entry's place in the whole document, for example
    // "/sources/1" for the second entry.
    auto fields = VRIX_TRY(json::read_record(entry, kSourceShape, parsed.repeated_keys_at("/sources/" + std::to_string(i))));
    auto title = VRIX_TRY(json::read_string(*fields[0]));
    auto url = VRIX_TRY(json::read_string(*fields[1]));
    return CompanySource{std::move(title), std::move(url)};
  });
  if (!sources) return {};
  // The cut follows the reading of the full list, so a faulty tenth entry still empties the result
  // even though it would have been dropped.
  keep_first(*sources, kMaxResearchSources);
  // The explicit move is needed because dereferencing the named result gives an lvalue, which
  // would be copied.
  return std::move(*sources);
}

}  // namespace

Result<CompanyResearchRequest> deserialize_company_research_request(const json::Value& value, const ArgSite& site) {
  // The pointer leads to this argument among all the arguments, such as "/request", so that
  // repeated members are found at the right level.
  const auto f = VRIX_TRY(read_request_record(value, kRequestShape, site, "/" + json::pointer_token(site.key)));
  CompanyResearchRequest r;
  VRIX_TRY(read_optional_texts({{f[0], &r.company}, {f[1], &r.role}, {f[2], &r.url}}));
  return r;
}

// There are three outcomes: a fault, an empty optional for nothing given, or the trimmed text.
// Callers must test the Result before the optional inside it.
Result<std::optional<std::string>> normalize_research_field(const std::optional<std::string>& field, std::size_t max_chars) {
  if (!field) return std::optional<std::string>{};
  const std::string_view trimmed = text::trim_white_space(*field);
  if (trimmed.empty()) return std::optional<std::string>{};
  // The length is taken after trimming and in characters, so 200 accented letters around which
  // spaces were typed still fit a limit of 200, though they take more than 200 bytes.
  if (text::scalar_count(trimmed) > max_chars) return fail(std::string(kResearchInvalidRequest));
  return std::optional<std::string>(std::string(trimmed));
}

Result<json::Value> company_research_body(const CompanyResearchRequest& request) {
  auto company = VRIX_TRY(normalize_research_field(request.company, kMaxCompanyChars));
  auto role = VRIX_TRY(normalize_research_field(request.role, kMaxRoleChars));
  auto url = VRIX_TRY(normalize_research_field(request.url, kMaxUrlChars));
  // A role alone is not enough to research. Blank fields have already become absent, so a company
  // of spaces counts as missing here.
  if (!company && !url) return fail(std::string(kResearchInvalidRequest));
  if (url && !has_web_scheme(*url)) return fail(std::string(kResearchInvalidRequest));
  json::Value body = json::Value::object();
  if (company) body["company"] = std::move(*company);
  if (role) body["role"] = std::move(*role);
  if (url) body["url"] = std::move(*url);
  return body;
}

Result<CompanyResearchResult> read_company_research(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return fail(std::string(kResearchInvalidReply));
  const json::Value& root = parsed->value;
  // Valid JSON of the wrong shape counts as an empty answer, not as an invalid reply; that code is
  // kept for text that does not parse.
  if (!root.is_object()) return fail(std::string(kResearchEmpty));
  auto text = root.find("contextText");
  if (text == root.end() || !text->is_string()) return fail(std::string(kResearchEmpty));
  const std::string_view trimmed = text::trim_white_space(text->get_ref<const std::string&>());
  // This limit is in bytes, unlike those of the request fields. A longer text is refused whole,
  // not shortened.
  if (trimmed.empty() || trimmed.size() > kMaxResearchText) return fail(std::string(kResearchEmpty));
  // The trimmed view points into the parsed document, so the result takes its own copy before that
  // document goes away.
  return CompanyResearchResult{std::string(trimmed), read_sources(*parsed)};
}

namespace {

struct ResearchArgs {
  CompanyResearchRequest request;
  std::string token;
  static constexpr auto fields =
      std::tuple{field("request", &ResearchArgs::request), field("token", &ResearchArgs::token)};
};

asio::awaitable<Result<json::Text>> research_company(CommandContext& ctx, const ResearchArgs& args) {
  // The token and the request are both checked before a client exists, so a bad call costs no
  // network traffic.
  if (!is_signed_in(args.token)) co_return fail(std::string(kNotAuthenticated));
  VRIX_CO_TRY(auto body, company_research_body(args.request));

  const TrainingLimits limits = training_limits(ctx);
  // The time limit covers the whole exchange, 60 seconds by default, and the body limit stops a
  // reply above 1 MiB.
  http::Client client(ctx.app().state().get<http::Engine>(), http::Limits{.total = limits.research, .max_body = kMaxResearchReply});
  auto response = co_await client.open(chat::chat_request(account::api_base_url(ctx.app().environment()), kCompanyResearchPath, args.token, std::nullopt, body));
  if (!response) co_return fail(std::string(kResearchNetworkError));
  // The error body is read under its own size and time limits, separate from those of a good
  // reply.
  if (!(*response)->success())
    co_return fail(co_await chat::map_chat_api_error(**response, limits.error_body_bytes, limits.error_body_time));
  // A body cut short, stalled past the time limit or longer than the bound is no answer.
  auto text = co_await (*response)->read_all();
  if (!text) co_return fail(std::string(kResearchInvalidReply));
  VRIX_CO_TRY(auto result, read_company_research(*text));
  co_return record_text(result);
}

}  // namespace

CommandEntry research_company_command() {
  // The command itself answers with JSON text, so the type of its result is named separately here.
  return async_command<research_company>("research_company", Owner::training).returning<CompanyResearchResult>();
}

}  // namespace vrix::training
