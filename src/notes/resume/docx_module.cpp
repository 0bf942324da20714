/*
 * Forwards a Word document's bytes to a function in the loaded module and returns its text or
 * error.
 */
#include "notes/resume/docx_module.hpp"

#include "base/module_loader.hpp"

namespace vrix::notes {

Result<std::string> extract_docx_text_in_module(std::string_view bytes) {
  auto extract = module_function<ExtractDocxText>(kDocxModule, kExtractDocxText);
  if (!extract) return fail(extract.error());
  // The module's function returns void and assigns its answer here.
  Result<std::string> out;
  (*extract)(bytes, out);
  return out;
}

}  // namespace vrix::notes
