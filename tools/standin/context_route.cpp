/*
 * Makes default replies for two POST routes out of the request itself. Both functions parse the
 * body, answer 400 when it is not a JSON object, build one text from the string fields they find,
 * and wrap it in a 200 reply. They keep no state, so the same body gives the same reply.
 */
#include "context_route.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vrix::standin {

namespace {

// The first line of `text`, at most `max` bytes, cut on a character boundary.
std::string opening(std::string_view text, std::size_t max = 120) {
  auto line = text.substr(0, text.find('\n'));
  if (line.size() <= max) return std::string(line);
  // line[cut] is the first byte left out; while it is a UTF-8 continuation byte, the cut moves
  // back towards the start of that character. With a two-byte character at bytes 119 and 120, the
  // cut goes from 120 to 119. The ellipsis comes on top of the limit.
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
  return std::string(line.substr(0, cut)) + "…";
}

// A missing key, a value of another type and a v that is not an object all give an empty string,
// so a malformed attachment still gets its line, with a blank name and text.
std::string string_or(const nlohmann::json& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Reply context_summary_from_request(const RecordedRequest& request) {
  // With exceptions off, a parse error gives a discarded value, which is_object refuses just as it
  // does arrays and scalars.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return Reply::json(400, R"({"code":"INVALID_REQUEST","message":"the body is not a JSON object"})");
  std::string summary = "Summary of the user's documents (local stand-in).";
  if (auto d = body.find("description"); d != body.end() && d->is_string()) summary += "\nConversation: " + d->get<std::string>();
  if (auto r = body.find("resumeText"); r != body.end() && r->is_string())
    summary += "\nRésumé: " + opening(r->get<std::string>());
  if (auto a = body.find("attachments"); a != body.end() && a->is_array())
    for (const auto& doc : *a)
      summary += fmt::format("\nDocument {}: {}", string_or(doc, "fileName"), opening(string_or(doc, "content")));
  return Reply::json(200, nlohmann::json{{"summary", summary}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Reply company_research_from_request(const RecordedRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return Reply::json(400, R"({"code":"VALIDATION_ERROR","message":"the body is not a JSON object"})");
  const std::string company = string_or(body, "company");
  const std::string url = string_or(body, "url");
  if (company.empty() && url.empty())
    return Reply::json(400, R"({"code":"VALIDATION_ERROR","message":"a company or a link is required"})");
  // The link serves as the name only when company is empty.
  const std::string name = company.empty() ? url : company;
  const std::string role = string_or(body, "role");
  std::string text = fmt::format(
      "{} (local stand-in research). A mid-sized company known for steady growth and a product-led "
      "culture; teams are small and own their services end to end.",
      name);
  if (!role.empty()) text += fmt::format("\nFor the role of {}: expect questions on ownership, trade-offs and results.", role);
  nlohmann::json reply = {
      {"contextText", text},
      {"sources",
       nlohmann::json::array({nlohmann::json{{"title", name + " — about"}, {"url", "https://example.test/about"}},
                              nlohmann::json{{"title", name + " — careers"}, {"url", "https://example.test/careers"}}})}};
  return Reply::json(200, reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace vrix::standin
