// A Word file as the importer reads it: the ZIP archive from memory, its members in every compression
// method the reader decodes (with their size and dictionary caps), the relationships part, and the
// text of the parts it names.
#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "notes/resume/docx_text.hpp"

using namespace vrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = notes::extract_docx_text(fuzz::as_text(data, size));
  // Only valid UTF-8 comes out.
  if (text) VRIX_FUZZ_CHECK(text::is_valid_utf8(*text));
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
