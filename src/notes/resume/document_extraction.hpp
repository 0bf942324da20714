#pragma once
// One picked file turned into what resume.db stores about it: its name, its text, a thumbnail for a
// PDF and the time. PDF and Word files are read on the machine; images and scanned PDFs are
// transcribed by the service and need a session token.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/async/asio.hpp"
#include "base/result.hpp"
#include "notes/resume/context_summary.hpp"
#include "notes/resume/pdf_documents.hpp"
#include "notes/resume/resume_db.hpp"
#include "base/http.hpp"

namespace vrix::notes {

inline constexpr std::string_view kNoTextFoundText =
    "Couldn't find any text in that file — it may be a scanned image without a text layer.";
inline constexpr std::string_view kSignInToTranscribeText =
    "Sign in to transcribe an image or scanned PDF. Text-based PDF and DOCX files can be imported without a connection.";
inline constexpr std::string_view kNotRegularFileText = "Only regular files can be imported.";
inline constexpr std::string_view kFileTooLargeText = "This file is too large to import — the limit is 100 MB.";

// A picked file is read whole into memory; past this it is refused before it can exhaust it.
inline constexpr std::uint64_t kMaxImportBytes = 104'857'600;

struct PathName {
  std::string file_name;  // "document" when the path ends in no ordinary name
  std::string extension;  // lower-cased; empty when there is none
  bool operator==(const PathName&) const = default;
};

// The last ordinary component of a POSIX path ("/" separates, repeated and trailing separators and
// "." components count for nothing; "..", "/", "." and "" give no name), bytes that are not UTF-8
// replaced by U+FFFD, and the Unicode lower-cased text after its last dot, unless that dot is the
// name's first character (".profile" has none). Any thread.
PathName file_name_and_extension(std::string_view path);

// The picked file's bytes. It is opened without blocking (a FIFO must not stall the import) and read
// only when it is a regular file of at most `kMaxImportBytes`; otherwise "Only regular files can be
// imported." or the size text. Other failures are the system's text with " (os error N)". Blocks:
// run it on the blocking pool.
Result<std::string> read_import_file(const std::string& path);

// "Unsupported file type \".{ext}\" — …" for an extension that is none of pdf, docx, jpg, jpeg, png,
// webp.
std::string unsupported_type_text(std::string_view extension);

// Where an extraction reaches outside the program: the service that transcribes images (and the
// HTTP engine that reaches it), and the platform's PDF engine.
struct ExtractionServices {
  std::string base_url;
  std::shared_ptr<http::Engine> http;
  std::shared_ptr<pdf::PdfEngine> pdf;
};

// Reads the file, extracts its text by type, trims it and stamps it with the time. The file read and
// the local parsers run on `blocking`; transcriptions wait for the network on the caller's
// executor. `token` absent or empty means signed out. Writes nothing.
asio::awaitable<Result<ExtractedDocument>> extract_attachment_text(asio::thread_pool& blocking, ExtractionServices services,
                                                                   std::string file_path, std::optional<std::string> token,
                                                                   DocumentLimits limits);

}  // namespace vrix::notes
