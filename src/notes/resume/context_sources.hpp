#pragma once
// The user's documents as the text the AI models read: the context of a listen session (the stored
// summary, or the framed documents), the document context of the ask chat (framed and cut to the
// chat's budget, shared fairly between documents) and the body of the summary request.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "notes/resume/resume_db.hpp"

namespace vrix::notes {

inline constexpr std::string_view kResumeHeading = "User's CV/resume:\n";
inline constexpr std::size_t kListenContextCap = 30'000;
inline constexpr std::uint64_t kAskContextCap = 24'000;

// "Additional context document ({file_name}):\n".
std::string attachment_heading(std::string_view file_name);

// The listen session's context text: a stored summary that is not blank, exactly as stored; else
// every document framed (blank ones too) and joined, cut to 30,000 characters; none when there is
// no document. Never fails: a poisoned lock or a database error gives none.
//
// Takes only the `ResumeDb` lock, for the whole call, so the listen session may call it while it
// holds its own state lock. Any thread.
std::optional<std::string> load_context_sources(ResumeDb& db);

// The framing and cut of `load_context_sources` on documents already read.
std::optional<std::string> frame_context_sources(const ContextDocuments& docs);

// The ask chat's document context: the non-blank documents (the résumé only with
// `include_resume`), framed, their bodies sharing what the limit (at most 24,000 characters) leaves
// after headings and separators; none without such a document.
std::optional<std::string> ask_document_context(const ContextDocuments& docs, std::uint64_t max_characters,
                                                bool include_resume);

// {"attachments": [{"content", "fileName"}…], "description", "resumeText"}: the description only
// when it holds something other than white space, else null; the résumé text unchanged, null
// without a résumé.
json::Value summary_request_body(const ContextDocuments& docs, const std::optional<std::string>& description);

// True when the documents give the service something to summarise: a non-blank résumé or any
// attachment.
bool has_summarisable_documents(const ContextDocuments& docs);

}  // namespace vrix::notes
