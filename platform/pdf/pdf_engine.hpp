#pragma once
// The PDF engine, one of the platform backends: the text layer of a PDF held in memory and its
// pages drawn as PNG images. The program's engine is the library among the application's
// resources, bound on first use (library_pdf_engine.hpp); tests may script one instead
// (scripted_pdf_engine.hpp).
//
// Threads: both calls block while the document is read and drawn, so run them on the blocking pool;
// any thread may call them, and an engine serves one call at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vrix::pdf {

// The engine could not be bound: every PDF fails with this until the program restarts.
inline constexpr std::string_view kEngineMissingCode = "pdf_engine_missing";
inline constexpr std::string_view kEngineMissingText = "Couldn't load the PDF engine.";
// Bytes the engine cannot open (damaged, not a PDF, protected by a password): "Couldn't open this
// PDF: {why}".
inline constexpr std::string_view kUnreadableCode = "pdf_unreadable";

inline Error engine_missing() { return Error(std::string(kEngineMissingCode), std::string(kEngineMissingText)); }

struct PdfText {
  std::string text;                      // each page's text followed by "\n", untrimmed
  std::optional<std::string> thumbnail;  // PNG of page 1 at the asked width; none when it cannot be drawn
};

class PdfEngine {
 public:
  virtual ~PdfEngine() = default;
  // Every page's text layer in page order, each followed by "\n" (a page without a text layer adds
  // nothing), and the first page drawn `thumbnail_width` pixels wide.
  virtual Result<PdfText> read_text(std::string_view bytes, std::uint32_t thumbnail_width) = 0;
  // At most the first `max_pages` pages drawn `width` pixels wide, keeping their aspect; a page that
  // cannot be drawn is left out.
  virtual Result<std::vector<std::string>> draw_pages(std::string_view bytes, std::uint32_t width,
                                                      std::size_t max_pages) = 0;
};

}  // namespace vrix::pdf
