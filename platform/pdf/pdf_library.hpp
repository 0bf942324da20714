#pragma once
// The engine library libpdfium.so among the application's resources, loaded at run time, and the
// table of its functions. The library is not safe for two threads at once, so every call into it is
// made holding `library_mutex()`.
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "base/result.hpp"
#include "pdf/pdf_engine_abi.h"

namespace vrix::pdf {

inline constexpr const char* kLibraryName = "libpdfium.so";
inline constexpr const char* kLogTarget = "app_lib::resume";

// The folders searched, in order: "Frameworks" beside the resource folder (when it has a parent),
// "resources" inside it, the resource folder itself.
std::vector<std::filesystem::path> library_folders(const std::filesystem::path& resource_dir);

// The library in the first of those folders where `exists` finds it; with none, the resource
// folder's own library path (which then fails to load and is the path logged). No other folder is
// ever tried: a library loaded from a fixed folder would run the code of whoever can write there.
std::filesystem::path library_path(const std::filesystem::path& resource_dir,
                                   const std::function<bool(const std::filesystem::path&)>& exists);

// Every engine function the program calls, resolved by name.
struct Functions {
  FPDF_InitLibrary_fn init_library;
  FPDF_LoadMemDocument_fn load_mem_document;
  FPDF_GetLastError_fn get_last_error;
  FPDF_CloseDocument_fn close_document;
  FPDF_LoadPage_fn load_page;
  FPDF_ClosePage_fn close_page;
  FPDF_GetPageWidthF_fn page_width;
  FPDF_GetPageHeightF_fn page_height;
  FPDFText_LoadPage_fn text_load_page;
  FPDFText_ClosePage_fn text_close_page;
  FPDFText_GetBoundedText_fn text_bounded;
  FPDFBitmap_CreateEx_fn bitmap_create;
  FPDFBitmap_FillRect_fn bitmap_fill;
  FPDF_RenderPageBitmap_fn render_page;
  FPDFBitmap_GetBuffer_fn bitmap_buffer;
  FPDFBitmap_GetStride_fn bitmap_stride;
  FPDFBitmap_Destroy_fn bitmap_destroy;
};

// Loads the library at `path` (lazy binding, local symbols), resolves every function and initialises
// the engine; the dynamic loader's text or the name of the missing function on failure. The library
// stays loaded either way. Any thread; blocks while the library loads.
Result<Functions> load_library(const std::filesystem::path& path);

// Held around every call into the library. One for the process, whatever uses the library: the
// dynamic loader hands every loader of one file the same copy, with the same state.
std::mutex& library_mutex();

}  // namespace vrix::pdf
