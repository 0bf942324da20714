// The text of one part of a Word file: the one-pass XML walk (tags, attributes, namespaces,
// references, CDATA, comments, document types) and what it keeps of runs, tracked changes, fields,
// alternate content and notes.
#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "notes/resume/docx_text.hpp"

using namespace vrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The importer walks only valid UTF-8.
  const std::string xml = text::to_valid_utf8(fuzz::as_text(data, size));
  auto text = notes::docx_xml_text(xml);
  if (!text) return 0;
  VRIX_FUZZ_CHECK(text::is_valid_utf8(*text));
  // Every character of the text comes from at least as many bytes of the part: the walk never
  // makes more than it reads.
  VRIX_FUZZ_CHECK(text->size() <= xml.size());
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
