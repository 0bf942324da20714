// The Word documents module's entry point.
#include "notes/resume/docx_module.hpp"
#include "notes/resume/docx_text.hpp"

// C linkage and default visibility keep the symbol findable under the exact spelling in
// kExtractDocxText.
extern "C" __attribute__((visibility("default"))) void vrix_extract_docx_text(std::string_view bytes,
                                                                             vrix::Result<std::string>& out) {
  out = vrix::notes::extract_docx_text(bytes);
}

// Lookup by name cannot check types, so a signature mismatch has to stop the build here.
static_assert(std::is_same_v<decltype(vrix_extract_docx_text), vrix::notes::ExtractDocxText>);
