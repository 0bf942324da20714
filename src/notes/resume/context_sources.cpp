/*
 * Puts the résumé and attachments under headings and joins them into one text for the models, with
 * two ways of keeping to a limit. The listen context joins everything and cuts the end, so the
 * last documents lose text first. The ask context works out what headings and separators cost and
 * divides the rest between the bodies. Limits count characters rather than bytes. A stored summary
 * replaces the documents for listening only.
 */
#include "notes/resume/context_sources.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace vrix::notes {

namespace {

constexpr std::string_view kSeparator = "\n\n";

struct Part {
  std::string heading;
  // A view into the caller's ContextDocuments, which must outlive the part.
  std::string_view body;
  std::uint64_t need = 0;   // the body's length in characters
  std::uint64_t grant = 0;  // how many of its first characters are kept
};

// Shares `budget` characters between the bodies: every pass offers each unfinished part an equal
// share (at least 1), so short bodies are kept whole and what they leave goes to the longer ones.
void share_budget(std::vector<Part>& parts, std::uint64_t budget) {
  while (budget > 0) {
    auto unfinished = static_cast<std::uint64_t>(
        std::count_if(parts.begin(), parts.end(), [](const Part& p) { return p.grant < p.need; }));
    if (unfinished == 0) return;
    // With needs 10, 100 and 100 and a budget of 150, the share is 50: grants become 10, 50 and
    // 50, leaving 40. The next pass shares 20 each, ending at 10, 70 and 70. The minimum of 1
    // matters when fewer characters than parts remain: a share of 0 would loop forever.
    std::uint64_t share = std::max<std::uint64_t>(budget / unfinished, 1);
    for (auto& p : parts) {
      std::uint64_t give = std::min({p.need - p.grant, share, budget});
      p.grant += give;
      budget -= give;
    }
  }
}

}  // namespace

std::string attachment_heading(std::string_view file_name) {
  std::string h = "Additional context document (";
  h += file_name;
  h += "):\n";
  return h;
}

std::optional<std::string> frame_context_sources(const ContextDocuments& docs) {
  if (!docs.resume && docs.attachments.empty()) return std::nullopt;
  std::string joined;
  bool first = true;
  auto block = [&](std::string_view heading, std::string_view body) {
    if (!first) joined += kSeparator;
    first = false;
    joined += heading;
    joined += body;
  };
  if (docs.resume) block(kResumeHeading, *docs.resume);
  for (const auto& a : docs.attachments) block(attachment_heading(a.file_name), a.content);
  // The cut text is a prefix of `joined`, so its size in bytes is enough to shorten the string in
  // place.
  joined.resize(text::truncate_scalars(joined, kListenContextCap).size());
  return joined;
}

std::optional<std::string> load_context_sources(ResumeDb& db) {
  auto store = db.lock();
  if (!store) return std::nullopt;
  // A failed read of the summary is treated like a missing or blank one: the documents are tried
  // next.
  if (auto summary = read_context_summary((*store)->db); summary && *summary && !text::is_blank(**summary))
    return **summary;
  auto docs = read_context_documents((*store)->db);
  if (!docs) return std::nullopt;
  return frame_context_sources(*docs);
}

std::optional<std::string> ask_document_context(const ContextDocuments& docs, std::uint64_t max_characters,
                                                bool include_resume) {
  std::vector<Part> parts;
  auto add = [&](std::string heading, std::string_view body) {
    // A blank body is dropped before the budget is worked out, so its heading takes nothing from
    // the others.
    if (text::is_blank(body)) return;
    parts.push_back(Part{std::move(heading), body, text::scalar_count(body), 0});
  };
  if (include_resume && docs.resume) add(std::string(kResumeHeading), *docs.resume);
  for (const auto& a : docs.attachments) add(attachment_heading(a.file_name), a.content);
  if (parts.empty()) return std::nullopt;

  const std::uint64_t limit = std::min(max_characters, kAskContextCap);
  // Two characters for each separator between parts, so three parts cost 4. This must match the
  // length of kSeparator.
  std::uint64_t fixed = 2 * (parts.size() - 1);
  for (const auto& p : parts) fixed += text::scalar_count(p.heading);
  // The comparison keeps the unsigned subtraction from wrapping around. When the headings use up
  // the limit, the bodies get nothing but the headings are still written.
  share_budget(parts, limit > fixed ? limit - fixed : 0);

  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += parts[i].heading;
    out += text::truncate_scalars(parts[i].body, static_cast<std::size_t>(parts[i].grant));
  }
  return out;
}

json::Value summary_request_body(const ContextDocuments& docs, const std::optional<std::string>& description) {
  json::Value attachments = json::Value::array();
  for (const auto& a : docs.attachments) attachments.push_back(json::Value{{"content", a.content}, {"fileName", a.file_name}});
  json::Value body = json::Value::object();
  body["attachments"] = std::move(attachments);
  body["description"] = description && !text::is_blank(*description) ? json::Value(*description) : json::Value(nullptr);
  body["resumeText"] = docs.resume ? json::Value(*docs.resume) : json::Value(nullptr);
  return body;
}

bool has_summarisable_documents(const ContextDocuments& docs) {
  return !docs.attachments.empty() || (docs.resume && !text::is_blank(*docs.resume));
}

}  // namespace vrix::notes
