// The Word reader: the XML walk by table, then whole archives of every compression method and the
// archive, member and size failures. Archives are made at test time by tests/support/make_docx.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "notes/resume/docx_text.hpp"

namespace vrix::notes {
namespace {

std::string para(std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; }
std::string doc(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

TEST(DocxXml, TextAndParagraphEndsAsWordWritesThem) {
  struct Case {
    std::string xml;
    std::string text;
  };
  const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  const Case cases[] = {
      {doc(para("Hello") + para("World")), "Hello\nWorld\n"},
      {para("a &amp; b &lt;&gt; &apos;&quot; don&#8217;t &#x41;"), "a & b <> '\" don’t A\n"},
      {"<w:p><w:r><w:t>He</w:t></w:r><w:r><w:t xml:space=\"preserve\">llo </w:t></w:r><w:r><w:t>you</w:t></w:r></w:p>",
       "Hello you\n"},
      // A run's tab and breaks are characters; a paragraph's tab stops are formatting.
      {"<w:p><w:pPr><w:tabs><w:tab w:val=\"left\"/></w:tabs></w:pPr><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/>"
       "<w:t>c</w:t><w:cr/></w:r></w:p>",
       "a\tb\nc\n\n"},
      {"<w:p/><w:p></w:p><w:p />", "\n"},
      {"<w:tbl><w:tr><w:tc>" + para("c1") + "</w:tc><w:tc>" + para("c2") + para("c3") + "</w:tc></w:tr></w:tbl>",
       "c1\nc2\nc3\n"},
      // Names are read by namespace, whatever the prefix; an element of another namespace adds nothing.
      {"<x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><x:p><x:r><x:t>other "
       "prefix</x:t></x:r></x:p><p><t>plain</t></p></x:document>",
       "other prefix\n"},
      {"<x:p><x:r><x:t>undeclared</x:t></x:r></x:p>", ""},
      // Tracked changes: the deletion and a move's source are left out, the insertion kept; a field
      // gives its result, not its code.
      {"<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
       "<w:ins><w:r><w:t>new</w:t></w:r></w:ins><w:moveFrom><w:r><w:t>moved</w:t></w:r></w:moveFrom>"
       "<w:r><w:instrText> PAGE </w:instrText><w:delInstrText>X</w:delInstrText></w:r><w:r><w:t>7</w:t></w:r></w:p>",
       "a new7\n"},
      // Indentation between elements is not text; inside w:t it is trimmed unless preserved, also
      // when an ancestor preserves it.
      {"<w:body " + ns + ">\n  <w:p>\n    <w:r>\n      <w:t>\n  x  </w:t>\n    </w:r>\n  </w:p>\n</w:body>\n", "x\n"},
      {"<w:p xml:space=\"preserve\"><w:r><w:t> x </w:t></w:r></w:p>", " x \n"},
      // Alternate content is read once: the Choice, not the Fallback.
      {"<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:txbxContent>" + para("box") +
           "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent>" + para("box") +
           "</w:txbxContent></mc:Fallback></mc:AlternateContent></w:r></w:p>",
       "box\n\n"},
      // The separators of notes carry no text.
      {"<w:footnotes><w:footnote w:type=\"separator\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
       "<w:footnote w:id=\"1\">" + para("note") + "</w:footnote></w:footnotes>",
       "note\n"},
      // Markup that adds nothing; character data outside w:t is not text.
      {"<!DOCTYPE w:document [<!ENTITY x \"expanded\">]> <!-- c --><?pi data?><w:p><![CDATA[raw]]>t</w:p >\n", "\n"},
      {"lead<w:p a=\"1 > 0\" b='x/>'><w:r><w:t><![CDATA[<raw>]]></w:t></w:r></w:p>tail", "<raw>\n"},
      // Elements still open at the end are not an error; an open w:t keeps its text.
      {"<w:document><w:body><w:p><w:r><w:t>open", "open"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = docx_xml_text(c.xml);
    ASSERT_TRUE(r) << c.xml << ": " << r.error();
    EXPECT_EQ(*r, c.text) << c.xml;
  }
}

TEST(DocxXml, BrokenMarkupAndReferencesFailWithTheReadersText) {
  struct Case {
    std::string xml;
    std::string prefix;
    std::string names;  // a part the text must hold
  };
  const Case cases[] = {
      {"<w:p><w:r>x</w:p>", "ill-formed document: ", "</w:p>"},
      {"<w:p>x</w:r>", "ill-formed document: ", "</w:r>"},
      {"x</w:p>", "ill-formed document: ", "no element open"},
      {"<w:p>x</w:p", "syntax error: ", "not closed"},
      {"<w:p><w:r", "syntax error: ", "not closed"},
      {"<w:p a=\"x>", "syntax error: ", "not closed"},
      {"<w:p>&foo;</w:p>", "syntax error: ", "&foo;"},
      {"<w:p>fish & chips</w:p>", "syntax error: ", "\";\""},
      {"<w:p>&#xD800;</w:p>", "syntax error: ", "&#xD800;"},
      {"<w:p>&#0;</w:p>", "syntax error: ", "&#0;"},
      {"<w:p>&#x110000;</w:p>", "syntax error: ", "invalid character reference"},
      {"<w:p>&#99999999999999999999999;</w:p>", "syntax error: ", "invalid character reference"},
      {"<w:p><!-- never closed", "syntax error: ", "comment"},
      {"<>", "syntax error: ", "without a name"},
      {"<a <b>", "syntax error: ", "\"<\""},
  };
  for (const auto& c : cases) {
    auto r = docx_xml_text(c.xml);
    ASSERT_FALSE(r) << c.xml << " gave " << *r;
    EXPECT_TRUE(r.error().text.starts_with(c.prefix)) << c.xml << ": " << r.error();
    EXPECT_NE(r.error().text.find(c.names), std::string::npos) << c.xml << ": " << r.error();
  }
  auto where = docx_xml_text("<w:p>\n  &bad;</w:p>");
  ASSERT_FALSE(where);
  EXPECT_NE(where.error().text.find("line 2, column 3"), std::string::npos) << where.error();
}

TEST(DocxXml, DeepNestingIsRefusedNotWalked) {
  std::string deep;
  for (std::size_t i = 0; i < kMaxXmlDepth; ++i) deep += "<a>";
  ASSERT_TRUE(docx_xml_text(deep));
  auto r = docx_xml_text(deep + "<a>");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("syntax error: ")) << r.error();
}

// --- whole archives --------------------------------------------------------------------------------

std::string make_docx(const std::string& xml, const std::string& args) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("docx-fixture-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "in.xml", out = dir / "out.docx";
  std::ofstream(in, std::ios::binary) << xml;
  const std::string command = "python3 " VRIX_SOURCE_DIR "/tests/support/make_docx.py " + args + " < " + in.string() +
                              " > " + out.string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream f(out, std::ios::binary);
  std::stringstream bytes;
  bytes << f.rdbuf();
  fs::remove_all(dir);
  return bytes.str();
}

TEST(DocxArchive, EveryCompressionMethodIsRead) {
  const std::string xml = doc(para("Hello") + para("Wörld — ünïcode"));
  for (const char* method : {"stored", "deflate", "bzip2", "lzma", "xz", "zstd"}) {
    auto r = extract_docx_text(make_docx(xml, method));
    ASSERT_TRUE(r) << method << ": " << r.error();
    EXPECT_EQ(*r, "Hello\nWörld — ünïcode\n") << method;
  }
  // A byte-order mark before the XML is skipped.
  auto bom = extract_docx_text(make_docx("\xEF\xBB\xBF" + para("x"), "deflate"));
  ASSERT_TRUE(bom) << bom.error();
  EXPECT_EQ(*bom, "x\n");
}

TEST(DocxArchive, FailuresNameTheirCause) {
  const std::string xml = para("Hello");
  struct Case {
    std::string label;
    std::string bytes;
    std::string text;  // the whole text, or its start when it ends in "…"
  };
  std::string corrupt_xz = make_docx(std::string(4000, 'a') + para("x"), "xz");
  corrupt_xz[corrupt_xz.find("word/document.xml") + 40] ^= 0x55;  // inside the compressed data
  const Case cases[] = {
      {"Word 97 bytes", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
       "invalid Zip archive: could not find the end of the central directory"},
      {"empty", "", "invalid Zip archive: …"},
      {"a workbook", make_docx(xml, "deflate --member xl/workbook.xml"), std::string(kDocxMissingMemberText)},
      {"name case differs", make_docx(xml, "stored --member Word/Document.xml"), std::string(kDocxMissingMemberText)},
      {"deflate64", make_docx(xml, "deflate64"), std::string(kDocxMissingMemberText)},
      {"stored, patched CRC", make_docx(xml, "stored --bad-crc"), "Invalid checksum"},
      {"deflate, patched CRC", make_docx(xml, "deflate --bad-crc"), "Invalid checksum"},
      {"zstd, patched CRC", make_docx(xml, "zstd --bad-crc"), "Invalid checksum"},
      {"xz, wrong size", make_docx(xml, "xz --declare-size 3"), "Invalid checksum"},
      {"xz, damaged data", corrupt_xz, "LZMA decoding failed: …"},
      // The member's own header asks for a 4 GiB dictionary: refused before anything is allocated.
      {"lzma, 4 GiB dictionary", make_docx(xml, "lzma --lzma-dictionary 4294967295"), "LZMA decoding failed: memory limit reached"},
      {"Latin-1", make_docx("<w:p>caf\xE9</w:p>", "deflate"), "stream did not contain valid UTF-8"},
      {"mismatched close", make_docx("<w:p><w:r>x</w:p>", "deflate"), "ill-formed document: …"},
      {"cut-off tag", make_docx("<w:p>x</w:p", "deflate"), "syntax error: …"},
  };
  for (const auto& c : cases) {
    auto r = extract_docx_text(c.bytes);
    ASSERT_FALSE(r) << c.label << " gave " << *r;
    if (c.text.ends_with("…"))
      EXPECT_TRUE(r.error().text.starts_with(c.text.substr(0, c.text.size() - 3))) << c.label << ": " << r.error();
    else
      EXPECT_EQ(r.error(), c.text) << c.label;
  }
}

TEST(DocxArchive, AResumeGivesWhatItsReaderSeesThenItsHeaderFooterAndNotes) {
  const std::string command = "python3 " VRIX_SOURCE_DIR "/tests/support/make_resume_docx.py";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string bytes;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0);
  auto r = extract_docx_text(bytes);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r,
            "Senior Engineer\tBerlin\n"
            "Led a team of eight engineers\nShipped weekly\n"
            "Page 1\n"
            "Skills: C++, Rust\n\n"
            "Jane Doe\njane@example.com\t+49 30 1234\n"
            "References on request\n"
            "Until 2024\n");
}

TEST(DocxArchive, AMemberDecompressingPastTheCapIsRefusedWhateverItDeclares) {
  // 100 MiB and a little more of white space compress to a few hundred kilobytes.
  const std::string repeat = " --repeat " + std::to_string(kMaxDocxMemberBytes / 1024 + 1);
  for (std::string method : {"deflate", "zstd --declare-size 20"}) {
    auto r = extract_docx_text(make_docx(std::string(1024, ' '), method + repeat));
    ASSERT_FALSE(r) << method;
    EXPECT_EQ(r.error(), kDocxTooLargeText) << method;
  }
}

}  // namespace
}  // namespace vrix::notes
