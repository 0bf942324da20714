#pragma once
// The PDF engine: the library libpdfium.so among the application's resources, loaded at run time on
// the first PDF an import reads and bound once per process. Its functions are reached through
// `Engine`; the engine is not safe for two threads at once, so every call is made holding
// `engine_mutex()`.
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
struct Engine {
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
// stays loaded. Callers bind through `bound_engine`; this is the one attempt it makes.
Result<Engine> load_engine(const std::filesystem::path& path);

// The process's one binding, made by the first caller from the resource folder `locate` gives and
// never tried again: the engine, or null when it is unavailable (one error line logged under
// "app_lib::resume" on that first attempt). Callers arriving meanwhile wait for the attempt. Any
// thread; blocks while the library loads.
const Engine* bound_engine(const std::function<Result<std::filesystem::path>()>& locate);

// Held around every call into the engine.
std::mutex& engine_mutex();

}  // namespace vrix::pdf
