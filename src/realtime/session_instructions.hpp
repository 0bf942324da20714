#pragma once
// The realtime session's configuration: the instruction text assembled from the user's listen
// context and documents, the answer budget, and the session.update client event.
//
// Pure functions of their arguments: no lock, no I/O; callable on any thread and under the
// `RealtimeState` lock. Session start, the session.created handler and a context change all build
// the configuration through these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "realtime/listen_context.hpp"

namespace vrix::realtime {

// The instruction text: fixed sections chosen by the context's mode, style, vocabulary, length,
// description, keywords, screen context and translation language, plus the documents (when given
// and not empty) under their heading; sections joined by single line feeds, none at the end. Never
// empty.
std::string build_listen_instructions(const std::optional<ListenContext>& context,
                                      const std::optional<std::string>& documents);

// Tokens an answer may use: 160 for a `responseLength` of exactly "short", 600 for "long", else 420
// (also without a context).
std::uint32_t answer_budget(const std::optional<ListenContext>& context);

// Whether a session with this context takes the user's documents: `mode` exactly "interview" or
// "meeting".
bool uses_context_documents(const std::optional<ListenContext>& context);

// The session.update event as a value tree (written with its keys in byte order). `instructions`
// is left out when empty, `languages` when the list is empty.
json::Value build_session_update(std::string_view instructions, const std::vector<std::string>& languages);

// The fixed sections of the instructions, each one line.
namespace instruction_text {
extern const std::string_view kRole;                     // always, first
extern const std::string_view kDirect;                   // always
extern const std::string_view kFidelity;                 // always
extern const std::string_view kSolution;                 // always
extern const std::string_view kConcision;                // always
// How an answer is laid out for reading while speaking; always, and also part of every
// question-detection request's context block.
extern const std::string_view kPresentationRules;
extern const std::string_view kPresentationAuto;         // style absent, "auto" or unknown
extern const std::string_view kPresentationStructured;   // style "structured"
extern const std::string_view kPresentationNatural;      // style "natural"
extern const std::string_view kVocabularySimple;
extern const std::string_view kVocabularyIntermediate;
extern const std::string_view kVocabularyAdvanced;
extern const std::string_view kLengthLong;
extern const std::string_view kLengthShort;
extern const std::string_view kDocumentsHeading;         // followed by a line feed and the documents
extern const std::string_view kSameLanguage;             // last, unless translating
}  // namespace instruction_text

}  // namespace vrix::realtime
