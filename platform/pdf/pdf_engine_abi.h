#pragma once
/* The C interface of the PDF engine library (libpdfium.so in the resource folder): the handful of
 * functions the program calls, with the types and meanings it relies on. The library in resources/
 * implements it over poppler; the program loads it at run time and resolves each function by name.
 *
 * Not thread-safe: one caller at a time (the program holds one engine mutex around every call). */
#ifdef __cplusplus
extern "C" {
#endif

typedef struct vrix_pdf_document* FPDF_DOCUMENT;
typedef struct vrix_pdf_page* FPDF_PAGE;
typedef struct vrix_pdf_text_page* FPDF_TEXTPAGE;
typedef struct vrix_pdf_bitmap* FPDF_BITMAP;
typedef int FPDF_BOOL;

/* The kinds FPDF_GetLastError gives after a failed open. */
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5
#define FPDF_ERR_PAGE 6

/* Pixel format of FPDFBitmap_CreateEx: four bytes a pixel, blue, green, red, alpha in memory. */
#define FPDFBitmap_BGRA 4

/* Once, before any other call. */
typedef void (*FPDF_InitLibrary_fn)(void);
/* A document over `size` bytes at `data`, which must outlive it; null on failure (see
 * FPDF_GetLastError). Nothing is written to disk. */
typedef FPDF_DOCUMENT (*FPDF_LoadMemDocument_fn)(const void* data, int size, const char* password);
typedef unsigned long (*FPDF_GetLastError_fn)(void);
typedef void (*FPDF_CloseDocument_fn)(FPDF_DOCUMENT document);
/* Page `index` from 0; null past the last page. */
typedef FPDF_PAGE (*FPDF_LoadPage_fn)(FPDF_DOCUMENT document, int index);
typedef void (*FPDF_ClosePage_fn)(FPDF_PAGE page);
/* The page's size in points as it is shown (its rotation applied). */
typedef float (*FPDF_GetPageWidthF_fn)(FPDF_PAGE page);
typedef float (*FPDF_GetPageHeightF_fn)(FPDF_PAGE page);
/* The page's text in reading order, computed once here; null when the page has no usable text. */
typedef FPDF_TEXTPAGE (*FPDFText_LoadPage_fn)(FPDF_PAGE page);
typedef void (*FPDFText_ClosePage_fn)(FPDF_TEXTPAGE text_page);
/* The UTF-16 units of the text inside the rectangle (which covers the whole page): without a
 * buffer their number; with one, at most `buflen` of them copied and the number copied. */
typedef int (*FPDFText_GetBoundedText_fn)(FPDF_TEXTPAGE text_page, double left, double top, double right, double bottom,
                                          unsigned short* buffer, int buflen);
/* A width × height bitmap of `format`, over `first_scan` with `stride` when given, else its own
 * memory; null when it cannot be made. */
typedef FPDF_BITMAP (*FPDFBitmap_CreateEx_fn)(int width, int height, int format, void* first_scan, int stride);
/* Fills a rectangle with 0xAARRGGBB. */
typedef FPDF_BOOL (*FPDFBitmap_FillRect_fn)(FPDF_BITMAP bitmap, int left, int top, int width, int height, unsigned long color);
/* Draws the page scaled to size_x × size_y at (start_x, start_y) over what the bitmap holds. */
typedef void (*FPDF_RenderPageBitmap_fn)(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                         int rotate, int flags);
typedef void* (*FPDFBitmap_GetBuffer_fn)(FPDF_BITMAP bitmap);
typedef int (*FPDFBitmap_GetStride_fn)(FPDF_BITMAP bitmap);
typedef void (*FPDFBitmap_Destroy_fn)(FPDF_BITMAP bitmap);

#ifdef __cplusplus
}
#endif
