#pragma once
// The program's PDF engine: the engine library among the application's resources, bound on the
// first PDF it is asked to read. A binding that fails (no library, or one lacking a function) is
// logged once under "app_lib::resume" and never tried again; every PDF then fails with
// "Couldn't load the PDF engine.".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "pdf/pdf_engine.hpp"
#include "pdf/pdf_library.hpp"

namespace vrix::pdf {

// A page drawn taller than this is not drawn at all: a 3 × 14,400-point page would need gigabytes
// for its thumbnail alone.
inline constexpr std::uint32_t kMaxRenderHeight = 16'384;

// The pixel height of a page drawn `width` pixels wide, keeping its aspect; none for a page that is
// not drawn (a width that is not a positive number, a height over the limit or under one pixel).
std::optional<std::uint32_t> render_height(double page_width, double page_height, std::uint32_t width);

// Where the library is looked for: the application's resource folder.
using ResourceLocator = std::function<Result<std::filesystem::path>()>;

// Threads: any; the first call blocks while the library loads (callers arriving meanwhile wait for
// that one attempt), and every call holds the library's lock while it reads or draws.
class LibraryPdfEngine final : public PdfEngine {
 public:
  explicit LibraryPdfEngine(ResourceLocator locate) : locate_(std::move(locate)) {}

  Result<PdfText> read_text(std::string_view bytes, std::uint32_t thumbnail_width) override;
  Result<std::vector<std::string>> draw_pages(std::string_view bytes, std::uint32_t width, std::size_t max_pages) override;

 private:
  // The bound functions, binding on the first call; null when the engine is unavailable.
  const Functions* bound();

  ResourceLocator locate_;
  std::once_flag bind_once_;
  std::optional<Functions> functions_;
};

}  // namespace vrix::pdf
