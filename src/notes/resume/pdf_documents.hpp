#pragma once
// PDF files through the PDF engine: the text of the text layer with a thumbnail of the first page,
// and images of the first pages for a scanned document the service transcribes. Both block (run them
// on the blocking pool); the engine is used by one of them at a time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vrix::notes {

inline constexpr std::string_view kPdfEngineMissingText = "Couldn't load the PDF engine.";
inline constexpr std::uint32_t kThumbnailWidth = 240;
inline constexpr std::uint32_t kPageImageWidth = 1400;
inline constexpr std::size_t kMaxPageImages = 5;
// A page drawn taller than this is not drawn at all: a 3 × 14,400-point page would need gigabytes
// for its thumbnail alone.
inline constexpr std::uint32_t kMaxRenderHeight = 16'384;

struct PdfText {
  std::string text;                      // each page's text followed by "\n", untrimmed
  std::optional<std::string> thumbnail;  // PNG of page 1, 240 pixels wide
};

// Where the engine library is looked for: the application's resource folder.
using ResourceLocator = std::function<Result<std::filesystem::path>()>;

// "Couldn't load the PDF engine." when the engine is unavailable, "Couldn't open this PDF: {why}"
// for bytes it cannot open (damaged, not a PDF, protected by a password).
Result<PdfText> extract_pdf_text(const ResourceLocator& resources, std::string_view bytes);

// PNG images, 1,400 pixels wide, of at most the first 5 pages; a page that cannot be drawn is left
// out. The same failures as `extract_pdf_text`.
Result<std::vector<std::string>> render_pdf_pages(const ResourceLocator& resources, std::string_view bytes);

// The pixel height of a page drawn `width` pixels wide, keeping its aspect; none for a page that is
// not drawn (a width that is not a positive number, a height over the limit or under one pixel).
std::optional<std::uint32_t> render_height(double page_width, double page_height, std::uint32_t width);

}  // namespace vrix::notes
