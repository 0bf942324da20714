// A PDF as the importer reads it, through the program's PDF engine (the adapter library loaded as the
// program loads it): opening from memory, each page's text, and the first page's thumbnail.
#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "notes/resume/pdf_documents.hpp"
#include "pdf/library_pdf_engine.hpp"

using namespace vrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static pdf::LibraryPdfEngine engine([] { return Result<std::filesystem::path>(VRIX_FUZZ_RESOURCE_DIR); });
  auto pdf = notes::extract_pdf_text(engine, fuzz::as_text(data, size));
  // The engine is part of the build: it is never missing here.
  if (!pdf) VRIX_FUZZ_CHECK(pdf.error() != pdf::kEngineMissingText);
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
