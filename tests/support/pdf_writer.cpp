/*
 * Builds a PDF in memory in two passes: object bodies are collected in a list, then written out
 * while their byte offsets are noted for the cross-reference table. An object's number is its list
 * position plus one, so the order of the pushes and the reference arithmetic must change together.
 */
#include "pdf_writer.hpp"

#include <fmt/format.h>

namespace vrix::test {

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The length counts the bytes of the data alone, not the newline before endstream.
std::string stream(const std::string& dict, const std::string& data) {
  return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict, data.size(), data);
}

}  // namespace

std::string write_pdf(const std::vector<PdfPage>& pages, bool password_protected) {
  // Objects 1 catalog, 2 page tree, 3 font, 4 image, then a page and its content for each page.
  std::vector<std::string> objects;
  std::string kids;
  // Page i is object 5 + 2i and its content 6 + 2i: two pages are objects 5 and 7, with contents 6
  // and 8.
  for (std::size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", 5 + 2 * i);
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  objects.push_back(stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                           std::string("\x40\x80\xC0\x60", 4)));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PdfPage& p = pages[i];
    std::string content;
    // An image takes precedence over any lines. The matrix stretches the unit square of the image
    // to the page size.
    if (p.image) {
      content = fmt::format("q {} 0 0 {} 0 0 cm /Im1 Do Q", p.width, p.height);
    } else if (!p.lines.empty()) {
      // The first baseline lies 48 points below the top, and each T* moves down 14: on a 792-point
      // page, 744, then 730.
      content = fmt::format("BT /F1 12 Tf 14 TL 36 {} Td", p.height - 48);
      for (const auto& line : p.lines) content += fmt::format(" ({}) Tj T*", escaped(line));
      content += " ET";
    }
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> "
        "/Contents {} 0 R >>",
        p.width, p.height, 6 + 2 * i));
    // Pushed even when empty, so that the numbering holds for blank pages.
    objects.push_back(stream("", content));
  }
  std::string encrypt_ref;
  if (password_protected) {
    // The standard handler with owner and user entries that no password (the empty one included)
    // matches: the engine reports the document locked.
    const std::string o(64, 'A'), u(64, '5');
    // Added last so that no page number shifts; with one page it is object 7.
    objects.push_back(fmt::format("<< /Filter /Standard /V 1 /R 2 /Length 40 /P -44 /O <{}> /U <{}> >>", o, u));
    encrypt_ref = fmt::format(" /Encrypt {} 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]",
                              objects.size());
  }

  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Each entry must be exactly 20 bytes, hence the space before the newline.
  for (std::size_t off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R{} >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, encrypt_ref, xref);
  return out;
}

std::vector<PdfPage> text_pages(int count) {
  std::vector<PdfPage> pages;
  for (int n = 1; n <= count; ++n)
    pages.push_back(PdfPage{.lines = {fmt::format("Page {} of {}", n, count), "Experience with distributed systems.",
                                      "Languages: C++, Rust, TypeScript."}});
  return pages;
}

}  // namespace vrix::test
