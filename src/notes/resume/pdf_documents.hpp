#pragma once
// PDF files as an import reads them, through the platform's PDF engine: the text of the text layer
// with a thumbnail of the first page, and images of the first pages for a scanned document the
// service transcribes. Both block (run them on the blocking pool).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "pdf/pdf_engine.hpp"

namespace vrix::notes {

inline constexpr std::uint32_t kThumbnailWidth = 240;
inline constexpr std::uint32_t kPageImageWidth = 1400;
inline constexpr std::size_t kMaxPageImages = 5;

using PdfText = pdf::PdfText;

// Each page's text followed by "\n", untrimmed, with a PNG of page 1, 240 pixels wide.
// "Couldn't load the PDF engine." when the engine is unavailable, "Couldn't open this PDF: {why}"
// for bytes it cannot open (damaged, not a PDF, protected by a password).
Result<PdfText> extract_pdf_text(pdf::PdfEngine& engine, std::string_view bytes);

// PNG images, 1,400 pixels wide, of at most the first 5 pages; a page that cannot be drawn is left
// out. The same failures as `extract_pdf_text`.
Result<std::vector<std::string>> render_pdf_pages(pdf::PdfEngine& engine, std::string_view bytes);

}  // namespace vrix::notes
