#pragma once
// A tiny PDF writer for tests: pages of text in a standard font, pages holding only an image, any
// page size, and a document whose password check no password passes.
#include <string>
#include <vector>

namespace vrix::test {

struct PdfPage {
  double width = 612;
  double height = 792;
  std::vector<std::string> lines;  // Latin-1 text in Helvetica, one line each
  bool image = false;              // a small grey image over the whole page, and no text
};

std::string write_pdf(const std::vector<PdfPage>& pages, bool password_protected = false);

// `count` pages, each with one line "Page {n} of {count}" and a few words more.
std::vector<PdfPage> text_pages(int count);

}  // namespace vrix::test
