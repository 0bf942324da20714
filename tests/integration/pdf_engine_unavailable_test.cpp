// A process whose resource folder has no usable PDF engine: built twice, once over a folder without
// the library and once over a library lacking a function (VRIX_TEST_RESOURCE_DIR and
// VRIX_TEST_ENGINE_FAULT say which). The binding is tried once per process, so each case runs in a
// process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "captured_log.hpp"
#include "notes/resume/document_extraction.hpp"
#include "pdf/pdf_engine.hpp"
#include "pdf_writer.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;

TEST(PdfEngineUnavailable, EveryPdfImportFailsAfterOneLogLineAndOtherFilesStillImport) {
  test::TestApp app(test::TestAppOptions{.environment = [](Config& c) { c.resource_dir = VRIX_TEST_RESOURCE_DIR; }});
  // After the start-up, which installs the program's own log file.
  auto log = std::make_shared<test::CapturedLog>();
  log::set_sink(log);
  const fs::path dir = app.root() / "picked";
  fs::create_directories(dir);
  std::ofstream(dir / "cv.pdf", std::ios::binary) << test::write_pdf(test::text_pages(1));
  std::ofstream(dir / "scan.PDF", std::ios::binary) << test::write_pdf({test::PdfPage{.image = true}});
  {
    std::ofstream xml(dir / "doc.xml");
    xml << "<w:p><w:r><w:t>still imports</w:t></w:r></w:p>";
  }
  const std::string make = "python3 " VRIX_SOURCE_DIR "/tests/support/make_docx.py deflate < " + (dir / "doc.xml").string() +
                           " > " + (dir / "cv.docx").string();
  ASSERT_EQ(std::system(make.c_str()), 0);

  auto import = [&](const char* file, const char* token = "") {
    std::string args = "{\"filePath\":\"" + (dir / file).string() + "\"";
    if (*token) args += std::string(",\"token\":\"") + token + "\"";
    return app.invoke("upload_context_attachment", args + "}");
  };
  for (auto [file, token] : {std::pair{"cv.pdf", ""}, {"scan.PDF", "some-token"}, {"cv.pdf", "some-token"}}) {
    auto answer = import(file, token);
    ASSERT_FALSE(answer.ok) << file;
    EXPECT_EQ(test::answer_error(answer), pdf::kEngineMissingText) << file;
  }
  auto word = import("cv.docx");
  EXPECT_TRUE(word.ok) << word.value.text;

  auto lines = log->messages("app_lib::resume");
  ASSERT_EQ(lines.size(), 1u);
  const std::string expected = "Failed to load PDFium library at " + (fs::path(VRIX_TEST_RESOURCE_DIR) / "libpdfium.so").string() + ": ";
  EXPECT_EQ(lines[0].find(expected), 0u) << lines[0];
  EXPECT_NE(lines[0].find(VRIX_TEST_ENGINE_FAULT), std::string::npos) << lines[0];
  EXPECT_EQ(log->containing("[ERROR]").size(), 1u);
  log::set_sink(nullptr);
}

}  // namespace
}  // namespace vrix
