// The PDF engine library the program loads at run time, over poppler-cpp: documents opened from
// memory, page sizes, page texts and page renders, behind the C functions of pdf_engine_abi.h.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pdf/pdf_engine_abi.h"

// Wraps poppler objects in handle structs passed out as raw pointers, which the caller owns and
// hands back to the matching close or destroy function. The path runs from document to page, then
// to a text page holding its own copy of the text, or to a bitmap the page is rendered into. Null
// handles are answered with null, zero or no action. Only loading a document records an error
// code.
#define VRIX_PDF_EXPORT extern "C" __attribute__((visibility("default")))

struct vrix_pdf_document {
  std::unique_ptr<poppler::document> doc;
};
struct vrix_pdf_page {
  std::unique_ptr<poppler::page> page;
};
struct vrix_pdf_text_page {
  std::vector<unsigned short> units;
};
// Each pixel takes four bytes: blue, green, red, alpha. `own` is filled only when the bitmap
// allocates its memory; otherwise `pixels` borrows the caller's buffer, which must outlive the
// bitmap and is not freed with it.
struct vrix_pdf_bitmap {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> own;
  std::uint8_t* pixels = nullptr;
};

namespace {

// One code per thread: ask for it on the thread that made the load call, before that thread loads
// another document.
thread_local unsigned long last_error = FPDF_ERR_SUCCESS;

// poppler writes "poppler/error: …" to standard error unless given a hook; a damaged file is an
// answer for the user, not noise for the terminal.
void quiet(const std::string&, void*) {}

// The size in points as the page is shown: a page turned by a quarter shows its box sideways.
void shown_size(poppler::page& page, double& width, double& height) {
  // A box 595 wide and 842 high on a landscape page gives width 842 and height 595.
  poppler::rectf box = page.page_rect(poppler::crop_box);
  width = box.width();
  height = box.height();
  const auto o = page.orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(width, height);
}

}  // namespace

VRIX_PDF_EXPORT void FPDF_InitLibrary(void) { poppler::set_debug_error_function(quiet, nullptr); }

// The document reads the caller's bytes without copying them, so `data` must stay valid until
// FPDF_CloseDocument.
VRIX_PDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument(const void* data, int size, const char* password) {
  last_error = FPDF_ERR_SUCCESS;
  if (!data || size <= 0) {
    last_error = FPDF_ERR_FORMAT;
    return nullptr;
  }
  const std::string pw = password ? password : "";
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(static_cast<const char*>(data), size, pw, pw));
  if (!doc) {
    last_error = FPDF_ERR_FORMAT;
    return nullptr;
  }
  // A wrong or absent password still yields a document object, but a locked one; its own code
  // tells it apart from a damaged file.
  if (doc->is_locked()) {
    last_error = FPDF_ERR_PASSWORD;
    return nullptr;
  }
  return new (std::nothrow) vrix_pdf_document{std::move(doc)};
}

VRIX_PDF_EXPORT unsigned long FPDF_GetLastError(void) { return last_error; }

// Pages refer into their document, so close them first.
VRIX_PDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document) { delete document; }

VRIX_PDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int index) {
  if (!document || index < 0 || index >= document->doc->pages()) return nullptr;
  std::unique_ptr<poppler::page> page(document->doc->create_page(index));
  if (!page) return nullptr;
  return new (std::nothrow) vrix_pdf_page{std::move(page)};
}

VRIX_PDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page) { delete page; }

VRIX_PDF_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page) {
  double w = 0, h = 0;
  if (page) shown_size(*page->page, w, h);
  return static_cast<float>(w);
}

VRIX_PDF_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page) {
  double w = 0, h = 0;
  if (page) shown_size(*page->page, w, h);
  return static_cast<float>(h);
}

VRIX_PDF_EXPORT FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page) {
  if (!page) return nullptr;
  // The reading order of pdftotext's default mode; poppler ends every page with a form feed, which
  // is no text of the page.
  poppler::ustring text = page->page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout);
  auto* out = new (std::nothrow) vrix_pdf_text_page;
  if (!out) return nullptr;
  out->units.assign(text.begin(), text.end());
  if (!out->units.empty() && out->units.back() == u'\f') out->units.pop_back();
  return out;
}

VRIX_PDF_EXPORT void FPDFText_ClosePage(FPDF_TEXTPAGE text_page) { delete text_page; }

// The four bounds are ignored: the text of the whole page is given. A null buffer asks for the
// length in UTF-16 units. For 250 units and a `buflen` of 100 it copies 100 and returns 100, with
// no terminating zero.
VRIX_PDF_EXPORT int FPDFText_GetBoundedText(FPDF_TEXTPAGE text_page, double, double, double, double,
                                            unsigned short* buffer, int buflen) {
  if (!text_page) return 0;
  const std::size_t total = std::min<std::size_t>(text_page->units.size(), static_cast<std::size_t>(std::numeric_limits<int>::max()));
  if (!buffer) return static_cast<int>(total);
  const std::size_t n = std::min(total, static_cast<std::size_t>(std::max(buflen, 0)));
  std::copy_n(text_page->units.begin(), n, buffer);
  return static_cast<int>(n);
}

VRIX_PDF_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
  if (width <= 0 || height <= 0 || format != FPDFBitmap_BGRA) return nullptr;
  const std::uint64_t row = std::uint64_t{static_cast<std::uint32_t>(width)} * 4;
  // Without a caller's buffer, `stride` is ignored and rows are packed. With one, a width of 100
  // needs at least 400 bytes a row: 512 passes, 399 is refused.
  const std::uint64_t pitch = first_scan ? static_cast<std::uint64_t>(std::max(stride, 0)) : row;
  if (pitch < row || pitch > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return nullptr;
  auto* bitmap = new (std::nothrow) vrix_pdf_bitmap;
  if (!bitmap) return nullptr;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->stride = static_cast<int>(pitch);
  if (first_scan) {
    bitmap->pixels = static_cast<std::uint8_t*>(first_scan);
  } else {
    try {
      // Both factors are below 2^31, so the product fits in 64 bits. The new bytes are zero:
      // transparent black.
      bitmap->own.resize(pitch * static_cast<std::uint64_t>(height));
    } catch (const std::bad_alloc&) {
      delete bitmap;
      return nullptr;
    }
    bitmap->pixels = bitmap->own.data();
  }
  return bitmap;
}

VRIX_PDF_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, unsigned long color) {
  if (!bitmap) return 0;
  const int x0 = std::clamp(left, 0, bitmap->width), y0 = std::clamp(top, 0, bitmap->height);
  // Summed in 64 bits so that left + width cannot overflow. A left of -10 with a width of 30 fills
  // columns 0 to 19; a negative width fills nothing.
  const int x1 = static_cast<int>(std::clamp<long long>(static_cast<long long>(left) + width, 0, bitmap->width));
  const int y1 = static_cast<int>(std::clamp<long long>(static_cast<long long>(top) + height, 0, bitmap->height));
  // A color of 0xFF112233 is stored as the bytes 33 22 11 FF, without blending.
  const std::uint8_t bgra[4] = {static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
                                static_cast<std::uint8_t>((color >> 16) & 0xFF), static_cast<std::uint8_t>((color >> 24) & 0xFF)};
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* row = bitmap->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->stride);
    for (int x = x0; x < x1; ++x) std::memcpy(row + static_cast<std::size_t>(x) * 4, bgra, 4);
  }
  return 1;
}

VRIX_PDF_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                          int size_y, int, int) {
  if (!bitmap || !page || size_x <= 0 || size_y <= 0) return;
  double w = 0, h = 0;
  shown_size(*page->page, w, h);
  if (!(w > 0) || !(h > 0)) return;
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  // A point is 1/72 inch, so a page 612 points wide drawn 1224 pixels wide needs 144 dpi. Each
  // axis has its own scale, so a size of other proportions stretches the page.
  poppler::image image = renderer.render_page(page->page.get(), 72.0 * size_x / w, 72.0 * size_y / h, 0, 0, size_x, size_y);
  if (!image.is_valid() || image.format() != poppler::image::format_argb32) return;
  // poppler's ARGB words lie in memory as blue, green, red, alpha: the bitmap's own order.
  const int rows = std::min(image.height(), bitmap->height - start_y);
  const int cols = std::min(image.width(), bitmap->width - start_x);
  if (rows <= 0 || cols <= 0 || start_x < 0 || start_y < 0) return;
  const char* src = image.const_data();
  // Copied row by row because the two strides may differ. The pixels replace what was there, alpha
  // included, so an earlier fill shows only outside the copied area.
  for (int y = 0; y < rows; ++y) {
    std::memcpy(bitmap->pixels + static_cast<std::size_t>(start_y + y) * static_cast<std::size_t>(bitmap->stride) +
                    static_cast<std::size_t>(start_x) * 4,
                src + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.bytes_per_row()),
                static_cast<std::size_t>(cols) * 4);
  }
}

VRIX_PDF_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) { return bitmap ? bitmap->pixels : nullptr; }

VRIX_PDF_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) { return bitmap ? bitmap->stride : 0; }

VRIX_PDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) { delete bitmap; }
