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
  const Case cases[] = {
      {doc(para("Hello") + para("World")), "\nHello\nWorld\n"},
      {para("a &amp; b &lt;&gt; &apos;&quot; don&#8217;t &#x41;"), "a & b <> '\" don’t A\n"},
      {"<w:p><w:r><w:t>He</w:t></w:r><w:r><w:t xml:space=\"preserve\">llo </w:t></w:r><w:r><w:t>you</w:t></w:r></w:p>",
       "Hello you\n"},
      {"<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:cr/></w:r></w:p>", "ab\n"},
      {"<w:p/><w:p></w:p><w:p />", "\n"},
      {"<w:tbl><w:tr><w:tc>" + para("c1") + "</w:tc><w:tc>" + para("c2") + para("c3") + "</w:tc></w:tr></w:tbl>",
       "c1\nc2\nc3\n"},
      {"<x:p><x:r><x:t>other prefix</x:t></x:r></x:p><p>plain</p>", "other prefixplain"},
      {"<w:p><w:r><w:instrText> PAGE </w:instrText><w:delText>gone</w:delText></w:r></w:p>", " PAGE gone\n"},
      // Markup that adds nothing; white space between tags and outside the root is kept.
      {"<!DOCTYPE w:document [<!ENTITY x \"expanded\">]> <!-- c --><?pi data?><w:p><![CDATA[raw]]>t</w:p >\n", " t\n\n"},
      {"lead<w:p a=\"1 > 0\" b='x/>'>t</w:p>tail", "leadt\ntail"},
      // Elements still open at the end are not an error.
      {"<w:document><w:body><w:p>open", "open"},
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
    EXPECT_TRUE(r.error().starts_with(c.prefix)) << c.xml << ": " << r.error();
    EXPECT_NE(r.error().find(c.names), std::string::npos) << c.xml << ": " << r.error();
  }
  auto where = docx_xml_text("<w:p>\n  &bad;</w:p>");
  ASSERT_FALSE(where);
  EXPECT_NE(where.error().find("line 2, column 3"), std::string::npos) << where.error();
}

TEST(DocxXml, DeepNestingIsRefusedNotWalked) {
  std::string deep;
  for (std::size_t i = 0; i < kMaxXmlDepth; ++i) deep += "<a>";
  ASSERT_TRUE(docx_xml_text(deep));
  auto r = docx_xml_text(deep + "<a>");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("syntax error: ")) << r.error();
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
    EXPECT_EQ(*r, "\nHello\nWörld — ünïcode\n") << method;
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
      {"Latin-1", make_docx("<w:p>caf\xE9</w:p>", "deflate"), "stream did not contain valid UTF-8"},
      {"mismatched close", make_docx("<w:p><w:r>x</w:p>", "deflate"), "ill-formed document: …"},
      {"cut-off tag", make_docx("<w:p>x</w:p", "deflate"), "syntax error: …"},
  };
  for (const auto& c : cases) {
    auto r = extract_docx_text(c.bytes);
    ASSERT_FALSE(r) << c.label << " gave " << *r;
    if (c.text.ends_with("…"))
      EXPECT_TRUE(r.error().starts_with(c.text.substr(0, c.text.size() - 3))) << c.label << ": " << r.error();
    else
      EXPECT_EQ(r.error(), c.text) << c.label;
  }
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
