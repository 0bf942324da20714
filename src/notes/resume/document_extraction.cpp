/*
 * Turns a file on disk into trimmed text with a name, a time and, for a PDF, an optional
 * thumbnail. The extension alone picks the route: PDF and Word files are parsed on the blocking
 * pool, while images, and PDFs with a blank text layer, go to the transcription service and need a
 * sign-in token. File reading and parsing stay off the coroutine's own thread. Each step hands its
 * error straight to the caller, and a result without any text counts as a failure too.
 */
#include "notes/resume/document_extraction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/async/blocking.hpp"
#include "base/base64.hpp"
#include "base/text.hpp"
#include "notes/resume/docx_module.hpp"
#include "notes/resume/image_transcription.hpp"
#include "notes/resume/pdf_documents.hpp"

namespace vrix::notes {

namespace {

// Error 2 on Linux, for example, gives "No such file or directory (os error 2)".
std::string os_error_text(int error) {
  char buffer[256];
  // The GNU strerror_r gives a pointer to the text, not always into `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error);
}

// Owns one file descriptor, so every early return in read_import_file closes it. Copying is
// deleted because two owners would close the same number twice; a negative value from a failed
// open is left alone.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Expects the extension in lower case, as file_name_and_extension gives it; "JPG" would find
// nothing.
std::optional<std::string_view> image_mime(std::string_view extension) {
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "png") return "image/png";
  if (extension == "webp") return "image/webp";
  return std::nullopt;
}

// An empty token counts as signed out, just like an absent one.
bool signed_in(const std::optional<std::string>& token) { return token && !token->empty(); }

std::string data_url(std::string_view mime, std::string_view bytes) {
  return fmt::format("data:{};base64,{}", mime, base64::encode(bytes));
}

Result<std::int64_t> now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return fail("second time provided was later than self");
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// The text layer; for a scanned document (a blank text layer) the transcriptions of its first page
// images, one after the other, joined by a blank line. The thumbnail is kept either way.
asio::awaitable<Result<PdfText>> extract_pdf(asio::thread_pool& blocking, const ExtractionServices& services,
                                             std::shared_ptr<const std::string> bytes,
                                             const std::optional<std::string>& token, DocumentLimits limits) {
  // The job shares ownership of the bytes but only refers to `services`, which the awaiting caller
  // keeps alive until the job is done.
  auto read_text = [bytes, &services] { return extract_pdf_text(*services.pdf, *bytes); };
  Result<PdfText> pdf = co_await async::run_blocking(blocking, std::move(read_text));
  // A failure or a text layer with content ends here; only a blank layer is worth the cost of
  // drawing and transcribing pages, and only that path needs a token.
  if (!pdf || !text::is_blank(pdf->text)) co_return pdf;
  if (!signed_in(token)) co_return fail(std::string(kSignInToTranscribeText));
  auto draw = [bytes, &services] { return render_pdf_pages(*services.pdf, *bytes); };
  VRIX_CO_TRY(std::vector<std::string> pages, co_await async::run_blocking(blocking, std::move(draw)));
  std::string joined;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string url = data_url("image/png", pages[i]);
    pages[i].clear();
    // Pages are sent one at a time, in order. A failure on any page ends the whole extraction, so
    // no partial text is returned.
    VRIX_CO_TRY(const std::string page, co_await transcribe_document_image(services.http, services.base_url, std::move(url), *token, limits));
    if (i > 0) joined += "\n\n";
    joined += page;
  }
  pdf->text = std::move(joined);
  co_return pdf;
}

}  // namespace

// For "/home/CV.PDF" the result is "CV.PDF" with extension "pdf", and "dir/" gives "dir" because
// empty components are skipped. An empty path, or one ending in "..", has no usable name and
// becomes "document" without an extension.
PathName file_name_and_extension(std::string_view path) {
  std::vector<std::string_view> parts;
  const bool absolute = path.starts_with('/');
  std::size_t start = 0;
  // The last component sets `start` to size + 1, which ends the loop; a path ending in a slash
  // takes one more round with an empty part.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    // A "." counts only as the first component of a relative path.
    if (!part.empty() && !(part == "." && (absolute || !parts.empty()))) parts.push_back(part);
    start = slash + 1;
  }
  if (parts.empty() || parts.back() == "." || parts.back() == "..") return {"document", ""};
  PathName out;
  out.file_name = text::to_valid_utf8(parts.back());
  const std::size_t dot = out.file_name.rfind('.');
  // A leading dot marks a hidden file and not an extension, so ".pdf" has none, while "a.tar.gz"
  // gives "gz".
  if (dot != std::string::npos && dot != 0) out.extension = text::lower_case(std::string_view(out.file_name).substr(dot + 1));
  return out;
}

Result<std::string> read_import_file(const std::string& path) {
  // The system call stops at the first NUL, so such a path would open a different file from the
  // one named.
  if (path.find('\0') != std::string::npos) return fail("file name contained an unexpected NUL byte");
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, O_NOCTTY keeps a
  // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
  // started later.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  struct stat st {};
  // Asking the open descriptor instead of the path ensures that the checks apply to the very file
  // that is read, even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFileText));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxImportBytes) return fail(std::string(kFileTooLargeText));
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t used = 0;
  // The size from fstat is only a first guess; reading goes on until read returns 0. A file of 100
  // KiB fills its buffer, which grows to 200 KiB so that the next read can report the end. An
  // empty file starts with 64 KiB.
  for (;;) {
    // One byte past the cap is room enough to see that a file grew beyond it since the check.
    if (used == bytes.size()) bytes.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size() * 2, 64 * 1024), kMaxImportBytes + 1));
    // Still full after the resize means that the buffer had already reached one byte past the cap.
    if (used == bytes.size()) return fail(std::string(kFileTooLargeText));
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      // A signal interrupted the read before it delivered anything, so it is simply tried again.
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxImportBytes) return fail(std::string(kFileTooLargeText));
  // Drops the unused room, and also covers a file that shrank after its size was taken.
  bytes.resize(used);
  return bytes;
}

std::string unsupported_type_text(std::string_view extension) {
  return fmt::format(
      "Unsupported file type \".{}\" — please upload a PDF, Word (.docx), or image (JPG/PNG/WEBP) document.", extension);
}

// Services, path and token are taken by value because the coroutine outlives the call expression;
// references to temporaries would dangle after the first suspension.
asio::awaitable<Result<ExtractedDocument>> extract_attachment_text(asio::thread_pool& blocking, ExtractionServices services,
                                                                   std::string file_path, std::optional<std::string> token,
                                                                   DocumentLimits limits) {
  // No co_await sits in an if-condition's scope: g++ 12 mishandles variables declared in a condition
  // across a suspension.
  PathName name = file_name_and_extension(file_path);
  auto read = [path = std::move(file_path)] { return read_import_file(path); };
  VRIX_CO_TRY(std::string bytes, co_await async::run_blocking(blocking, std::move(read)));

  const std::optional<std::string_view> mime = image_mime(name.extension);
  // Starts out as the unsupported-type error, which stays unless a branch below replaces it. The
  // file has been read by then, so an unreadable file reports its read error even when its type is
  // unsupported.
  Result<std::string> text = fail(unsupported_type_text(name.extension));
  std::optional<std::string> thumbnail;
  if (name.extension == "pdf") {
    // Shared because extract_pdf may hand the same bytes to two jobs, one reading text and one
    // drawing pages.
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    VRIX_CO_TRY(auto pdf, co_await extract_pdf(blocking, services, std::move(shared), token, limits));
    text = std::move(pdf.text);
    thumbnail = std::move(pdf.thumbnail);
  } else if (name.extension == "docx") {
    auto parse = [b = std::move(bytes)] { return extract_docx_text_in_module(b); };
    text = co_await async::run_blocking(blocking, std::move(parse));
  } else if (mime) {
    if (!signed_in(token)) co_return fail(std::string(kSignInToTranscribeText));
    std::string url = data_url(*mime, bytes);
    // The base64 text is about a third larger than the image, so the raw bytes are given up before
    // the long request instead of being held beside it.
    bytes.clear();
    bytes.shrink_to_fit();
    text = co_await transcribe_document_image(services.http, services.base_url, std::move(url), *token, limits);
  }
  VRIX_CO_TRY(const std::string extracted, std::move(text));

  // A view into `extracted`, which has to stay unchanged until the content is copied below.
  const std::string_view trimmed = text::trim_white_space(extracted);
  if (trimmed.empty()) co_return fail(std::string(kNoTextFoundText));
  // Read after the extraction, so the time marks when the text was ready and not when the import
  // began.
  VRIX_CO_TRY(auto updated_at, now_millis());
  ExtractedDocument document;
  document.file_name = std::move(name.file_name);
  document.content = std::string(trimmed);
  document.thumbnail = std::move(thumbnail);
  document.updated_at = updated_at;
  co_return document;
}

}  // namespace vrix::notes
