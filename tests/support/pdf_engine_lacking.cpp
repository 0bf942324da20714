// An engine library that lacks FPDFBitmap_Destroy: the binding must refuse it and name the function.
// Its other functions are never called.
#include "pdf/pdf_engine_abi.h"

// C linkage keeps each name unmangled, so a lookup by plain name in the loaded library finds it,
// and default visibility exports it even when the build hides symbols by default.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void FPDF_InitLibrary(void) {}
EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument(const void*, int, const char*) { return nullptr; }
// Failure is the consistent answer here: loading a document gives null and the error is the
// unknown one.
EXPORT unsigned long FPDF_GetLastError(void) { return FPDF_ERR_UNKNOWN; }
EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT) {}
EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT, int) { return nullptr; }
EXPORT void FPDF_ClosePage(FPDF_PAGE) {}
EXPORT float FPDF_GetPageWidthF(FPDF_PAGE) { return 0; }
EXPORT float FPDF_GetPageHeightF(FPDF_PAGE) { return 0; }
EXPORT FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE) { return nullptr; }
EXPORT void FPDFText_ClosePage(FPDF_TEXTPAGE) {}
EXPORT int FPDFText_GetBoundedText(FPDF_TEXTPAGE, double, double, double, double, unsigned short*, int) { return 0; }
// Bitmap creation is present without its matching destroy call. Keep that the one gap, or a
// refusal could name another function.
EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int, int, int, void*, int) { return nullptr; }
EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP, int, int, int, int, unsigned long) { return 0; }
EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP, FPDF_PAGE, int, int, int, int, int, int) {}
EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP) { return nullptr; }
EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP) { return 0; }
