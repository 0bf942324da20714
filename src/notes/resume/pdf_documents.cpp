/*
 * Both functions pass the bytes straight to the engine, adding the fixed widths and, for drawing,
 * the page cap.
 */
#include "notes/resume/pdf_documents.hpp"

namespace vrix::notes {

Result<PdfText> extract_pdf_text(pdf::PdfEngine& engine, std::string_view bytes) {
  return engine.read_text(bytes, kThumbnailWidth);
}

Result<std::vector<std::string>> render_pdf_pages(pdf::PdfEngine& engine, std::string_view bytes) {
  return engine.draw_pages(bytes, kPageImageWidth, kMaxPageImages);
}

}  // namespace vrix::notes
