/*
 * Reads text from PDFs and draws their pages through a table of functions bound from the PDFium
 * library. Both public calls follow the same order: bind the library, take the library lock, open
 * the document, then load pages one index at a time until one does not load. Handles close pages
 * and the document when their scopes end, in reverse order of declaration, so pages go before
 * their document and everything is closed before the lock is released.
 */
#include "pdf/library_pdf_engine.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
#include <system_error>

#include "base/image.hpp"
#include "base/log.hpp"

namespace vrix::pdf {

namespace fs = std::filesystem;

namespace {

// The open document, its pages and bitmaps are closed on every path.
struct DocumentHandle {
  const Functions& e;
  FPDF_DOCUMENT doc;
  ~DocumentHandle() { e.close_document(doc); }
};
// A page that did not load is held as null, which is how the loops notice the end, so the
// destructor has to skip it.
struct PageHandle {
  const Functions& e;
  FPDF_PAGE page;
  ~PageHandle() {
    if (page) e.close_page(page);
  }
};

std::string open_error(unsigned long kind) {
  switch (kind) {
    case FPDF_ERR_PASSWORD:
      return "it is protected by a password";
    case FPDF_ERR_SECURITY:
      return "its security scheme is not supported";
    case FPDF_ERR_FILE:
      return "the file could not be read";
    case FPDF_ERR_FORMAT:
      return "the file is damaged or not a PDF";
    default:
      return "unknown error";
  }
}

Error unreadable(const std::string& why) { return Error(std::string(kUnreadableCode), "Couldn't open this PDF: " + why); }

Result<FPDF_DOCUMENT> open_document(const Functions& e, std::string_view bytes) {
  // A picked file is at most 100 MB; the engine counts in int.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail(unreadable("the file is too large"));
  // The engine reads from the caller's buffer rather than a copy, so `bytes` must stay alive until
  // the document is closed.
  FPDF_DOCUMENT doc = e.load_mem_document(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  // The engine keeps only its latest error, so it is fetched before any other engine call can
  // replace it.
  if (!doc) return fail(unreadable(open_error(e.get_last_error())));
  return doc;
}

// UTF-16 units to UTF-8; none for an unpaired surrogate.
std::optional<std::string> utf8_of(const std::vector<unsigned short>& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // Joins a surrogate pair and steps over its second unit: 0xD83D 0xDE00 gives 0x10000 + (0x3D
      // << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The page's text layer: none when it has none, else its text (empty when it is not valid UTF-16).
std::optional<std::string> page_text(const Functions& e, FPDF_PAGE page) {
  FPDF_TEXTPAGE text = e.text_load_page(page);
  if (!text) return std::nullopt;
  const double w = e.page_width(page), h = e.page_height(page);
  // PDF coordinates grow upwards, so top is the larger y: a 612 x 792 page gives left 0, top 792,
  // right 612, bottom 0. The min and max keep that order even if a size comes back negative.
  const double left = std::min(w, 0.0), top = std::max(h, 0.0), right = std::max(w, 0.0), bottom = std::min(h, 0.0);
  std::string out;
  // With no buffer the call only returns the number of units, which sizes the vector for the
  // second call.
  const int n = e.text_bounded(text, left, top, right, bottom, nullptr, 0);
  if (n > 0) {
    std::vector<unsigned short> units(static_cast<std::size_t>(n));
    const int copied = e.text_bounded(text, left, top, right, bottom, units.data(), n);
    // Keeps only what was really written; the clamp stops a negative or oversized count from
    // reaching the unsigned resize.
    units.resize(static_cast<std::size_t>(std::clamp(copied, 0, n)));
    // One unpaired surrogate empties the text of the whole page, but the page still counts as
    // having a text layer.
    out = utf8_of(units).value_or(std::string());
  }
  e.text_close_page(text);
  return out;
}

// The page drawn `width` pixels wide over white, as PNG; none when it cannot be drawn.
std::optional<std::string> render(const Functions& e, FPDF_PAGE page, std::uint32_t width) {
  auto height = render_height(e.page_width(page), e.page_height(page), width);
  if (!height) return std::nullopt;
  const int w = static_cast<int>(width), h = static_cast<int>(*height);
  FPDF_BITMAP bitmap = e.bitmap_create(w, h, FPDFBitmap_BGRA, nullptr, 0);
  if (!bitmap) return std::nullopt;
  std::optional<std::string> png;
  // Pages are drawn over what the bitmap already holds, and many paint no background of their own,
  // so it is first made opaque white.
  if (e.bitmap_fill(bitmap, 0, 0, w, h, 0xFFFFFFFFu)) {
    e.render_page(bitmap, page, 0, 0, w, h, 0, 0);
    const auto* pixels = static_cast<const std::uint8_t*>(e.bitmap_buffer(bitmap));
    const int stride = e.bitmap_stride(bitmap);
    if (pixels && stride > 0) {
      // Rows are `stride` bytes apart, which may exceed 4 x width, so both the size and the
      // encoder go by the stride.
      const std::size_t size = static_cast<std::size_t>(stride) * *height;
      auto encoded = image::encode_png(width, *height, std::span<const std::uint8_t>(pixels, size), static_cast<std::size_t>(stride),
                                       image::PixelOrder::bgra, image::PngEffort::fast);
      if (encoded) png = std::string(encoded->begin(), encoded->end());
    }
  }
  // Reached whether or not the fill and encoding succeeded, since no branch after the bitmap's
  // creation returns early. The PNG is a copy and outlives the pixels.
  e.bitmap_destroy(bitmap);
  return png;
}

}  // namespace

std::optional<std::uint32_t> render_height(double page_width, double page_height, std::uint32_t width) {
  if (!std::isfinite(page_width) || !(page_width > 0) || !std::isfinite(page_height)) return std::nullopt;
  // A 612 x 792 page at 200 pixels wide gives 792 x 200 / 612 = 258.8, rounded to 259.
  const double height = std::round(page_height * (static_cast<double>(width) / page_width));
  // Also refuses a zero `width` and a negative page height, and bounds the value before the cast
  // to an integer.
  if (!(height >= 1) || height > kMaxRenderHeight) return std::nullopt;
  return static_cast<std::uint32_t>(height);
}

const Functions* LibraryPdfEngine::bound() {
  // The early returns inside count as a completed call, so a failed binding is not repeated.
  // `functions_` is written only here, so after `call_once` threads can read it without a lock.
  std::call_once(bind_once_, [&] {
    auto dir = locate_();
    if (!dir) {
      log::error(kLogTarget, "Failed to load PDFium library at {}: {}", kLibraryName, dir.error());
      return;
    }
    const fs::path path = library_path(*dir, [](const fs::path& p) {
      // Its metadata can be read: it exists, whatever it is.
      std::error_code ec;
      const fs::file_status st = fs::status(p, ec);
      return !ec && fs::exists(st);
    });
    auto loaded = load_library(path);
    if (!loaded) {
      log::error(kLogTarget, "Failed to load PDFium library at {}: {}", path.string(), loaded.error());
      return;
    }
    functions_ = *loaded;
  });
  return functions_ ? &*functions_ : nullptr;
}

Result<PdfText> LibraryPdfEngine::read_text(std::string_view bytes, std::uint32_t thumbnail_width) {
  const Functions* e = bound();
  if (!e) return fail(engine_missing());
  // Taken after binding, so loading the library does not happen under this lock, and declared
  // before the handles, so they close while it is still held.
  std::lock_guard lock(library_mutex());
  auto doc = VRIX_TRY(open_document(*e, bytes));
  DocumentHandle document{*e, doc};

  PdfText out;
  for (int index = 0;; ++index) {
    PageHandle page{*e, e->load_page(doc, index)};
    if (!page.page) break;
    if (auto text = page_text(*e, page.page)) {
      out.text += *text;
      out.text += '\n';
    }
  }
  // Loaded anew because the loop closed each page at the end of its turn; a document with no
  // loadable first page returns its text without a thumbnail.
  PageHandle first{*e, e->load_page(doc, 0)};
  if (first.page) out.thumbnail = render(*e, first.page, thumbnail_width);
  return out;
}

Result<std::vector<std::string>> LibraryPdfEngine::draw_pages(std::string_view bytes, std::uint32_t width,
                                                              std::size_t max_pages) {
  const Functions* e = bound();
  if (!e) return fail(engine_missing());
  std::lock_guard lock(library_mutex());
  auto doc = VRIX_TRY(open_document(*e, bytes));
  DocumentHandle document{*e, doc};

  std::vector<std::string> images;
  // The second bound keeps the index within what the cast to int can hold, however large
  // `max_pages` is; zero gives an empty list.
  for (std::size_t index = 0; index < max_pages && index <= static_cast<std::size_t>(INT_MAX); ++index) {
    PageHandle page{*e, e->load_page(doc, static_cast<int>(index))};
    if (!page.page) break;
    // Skipped pages leave no gap, so positions can shift: if page 2 cannot be drawn, `images[1]`
    // is page 3.
    if (auto png = render(*e, page.page, width)) images.push_back(std::move(*png));
  }
  return images;
}

}  // namespace vrix::pdf
