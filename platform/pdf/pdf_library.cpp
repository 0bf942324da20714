/*
 * Turns a resource folder into a table of callable engine functions. Choosing the path leaves
 * every file test to the `exists` predicate it is given. Loading opens that path, fills the table
 * name by name, and hands it out only once the whole set has resolved and the engine's initialiser
 * has run.
 */
#include "pdf/pdf_library.hpp"

#include <dlfcn.h>

#include <system_error>


namespace vrix::pdf {

namespace fs = std::filesystem;

std::vector<fs::path> library_folders(const fs::path& resource_dir) {
  std::vector<fs::path> out;
  // A bare relative name has no parent, and "/" is its own parent, so both skip this entry. For
  // "/opt/app/res" the order is /opt/app/Frameworks, /opt/app/res/resources, /opt/app/res.
  if (resource_dir.has_parent_path() && resource_dir.parent_path() != resource_dir)
    out.push_back(resource_dir.parent_path() / "Frameworks");
  out.push_back(resource_dir / "resources");
  out.push_back(resource_dir);
  return out;
}

fs::path library_path(const fs::path& resource_dir, const std::function<bool(const fs::path&)>& exists) {
  for (const auto& folder : library_folders(resource_dir))
    if (exists(folder / kLibraryName)) return folder / kLibraryName;
  return resource_dir / kLibraryName;
}

namespace {

template <class F>
bool resolve(void* library, const char* name, F& slot, std::string& missing) {
  // The first failure sticks: later lookups return at once, so `missing` keeps the earliest absent
  // name and the slots after it stay null.
  if (!missing.empty()) return false;
  // POSIX guarantees a data pointer from dlsym converts to a function pointer.
  void* symbol = ::dlsym(library, name);
  if (!symbol) {
    missing = name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace

Result<Functions> load_library(const fs::path& path) {
  ::dlerror();
  void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    // Read once and kept, because dlerror clears its state as it reports; the call before dlopen
    // discarded any older error.
    const char* why = ::dlerror();
    return fail(why ? why : "the library could not be loaded");
  }
  Functions e{};
  std::string missing;
  resolve(library, "FPDF_InitLibrary", e.init_library, missing);
  resolve(library, "FPDF_LoadMemDocument", e.load_mem_document, missing);
  resolve(library, "FPDF_GetLastError", e.get_last_error, missing);
  resolve(library, "FPDF_CloseDocument", e.close_document, missing);
  resolve(library, "FPDF_LoadPage", e.load_page, missing);
  resolve(library, "FPDF_ClosePage", e.close_page, missing);
  resolve(library, "FPDF_GetPageWidthF", e.page_width, missing);
  resolve(library, "FPDF_GetPageHeightF", e.page_height, missing);
  resolve(library, "FPDFText_LoadPage", e.text_load_page, missing);
  resolve(library, "FPDFText_ClosePage", e.text_close_page, missing);
  resolve(library, "FPDFText_GetBoundedText", e.text_bounded, missing);
  resolve(library, "FPDFBitmap_CreateEx", e.bitmap_create, missing);
  resolve(library, "FPDFBitmap_FillRect", e.bitmap_fill, missing);
  resolve(library, "FPDF_RenderPageBitmap", e.render_page, missing);
  resolve(library, "FPDFBitmap_GetBuffer", e.bitmap_buffer, missing);
  resolve(library, "FPDFBitmap_GetStride", e.bitmap_stride, missing);
  resolve(library, "FPDFBitmap_Destroy", e.bitmap_destroy, missing);
  // A library without every function is never used, but stays loaded: unloading code that may have
  // registered anything at load time is not worth the risk.
  if (!missing.empty()) return fail(missing);
  {
    // Only the initialiser enters the engine here, so the lookups above go without the lock.
    std::lock_guard lock(library_mutex());
    e.init_library();
  }
  return e;
}

std::mutex& library_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace vrix::pdf
