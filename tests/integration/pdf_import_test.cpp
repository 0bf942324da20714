// PDF imports through the dispatcher with the built engine (<build>/resources/libpdfium.so): text
// layers, thumbnails, scanned documents transcribed by the stand-in's vision route, damaged files,
// and the engine's binding rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/image.hpp"
#include "base/text.hpp"
#include "notes/resume/context_summary.hpp"
#include "notes/resume/document_extraction.hpp"
#include "notes/resume/pdf_documents.hpp"
#include "pdf/library_pdf_engine.hpp"
#include "pdf/scripted_pdf_engine.hpp"
#include "pdf_writer.hpp"
#include "server.hpp"
#include "service.hpp"
#include "shell/resource_dir.hpp"
#include "test_app.hpp"
#include "chat_routes.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PdfPage;
using test::write_pdf;

// The fixture registers this value with the account model and the imports pass it as their "token"
// member, so one constant keeps both sides in step.
constexpr const char* kToken = "session-token";
// Queued replies and recorded requests are both looked up by this path, so it has to name the same
// route in either use.
const std::string kVision(standin::kVisionPath);

using PngSize = image::PictureSize;

// The size a PNG's header declares; none when the bytes are no PNG.
std::optional<PngSize> png_size(std::string_view bytes) {
  // The bytes are viewed in place, not copied. Only the two sizes leave this function, so nothing
  // refers to the caller's buffer afterwards.
  return image::png_size(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The engine the build writes to <build>/resources, bound once for every case of this program.
pdf::PdfEngine& engine() {
  // A function-local static is constructed on the first call, under the language's own guard
  // against concurrent first calls, and the returned reference stays valid for every later test.
  // The folder comes from a default Config, not from the Config of a test's app.
  static pdf::LibraryPdfEngine built([] { return shell::resource_dir(Config{}); });
  return built;
}

// Pages that carry an image and no text lines, 600 points wide and 600 + 30 × i high. Drawn 1400
// pixels wide, the first five come out 1400, 1470, 1540, 1610 and 1680 high, so a swapped, skipped
// or repeated page shows up as a wrong size.
std::vector<PdfPage> image_pages(int count) {
  std::vector<PdfPage> pages;
  // Each page a little taller than the one before, so its image shows which page it is.
  for (int i = 0; i < count; ++i) pages.push_back(PdfPage{.width = 600, .height = 600.0 + 30 * i, .image = true});
  return pages;
}

// Runs the command-line tool as an independent reference for the engine's text. Its error output
// is dropped and a pipe that can't be opened gives an empty string, so a missing tool appears as a
// text mismatch in the calling test. The path stands between single quotes and must not contain
// one.
std::string pdftotext(const fs::path& file) {
  std::string command = "pdftotext '" + file.string() + "' - 2>/dev/null";
  std::FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // The pipe is tested before each read, so a null one ends the loop without calling fread. A
  // short last read still appends its n bytes; a count of 0 means the end or an error.
  for (std::size_t n; p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  if (p) ::pclose(p);
  return out;
}

TEST(PdfText, PagesInOrderEachEndedByALineFeedWithAThumbnail) {
  auto r = notes::extract_pdf_text(engine(), write_pdf(test::text_pages(3)));
  ASSERT_TRUE(r) << r.error();
  // A page that isn't found has position npos, the largest value. Asserting only that the third
  // was found is therefore enough: if the first or second were missing, one of the two "less than"
  // checks below would fail.
  const auto one = r->text.find("Page 1 of 3"), two = r->text.find("Page 2 of 3"), three = r->text.find("Page 3 of 3");
  ASSERT_NE(three, std::string::npos) << r->text;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  // pdftotext's reading order, with our line feed where it ends each page with a form feed.
  const fs::path file = fs::temp_directory_path() / ("vrix-pdf-text-" + std::to_string(::getpid()) + ".pdf");
  // The temporary stream is closed at the end of this statement, so the whole document is on disk
  // before pdftotext opens it. The process id in the name keeps parallel test programs apart.
  std::ofstream(file, std::ios::binary) << write_pdf(test::text_pages(3));
  std::string expected = pdftotext(file);
  fs::remove(file);
  std::replace(expected.begin(), expected.end(), '\f', '\n');
  EXPECT_EQ(r->text, expected);
  EXPECT_EQ(r->text.find('\f'), std::string::npos);
  ASSERT_TRUE(r->thumbnail);
  EXPECT_EQ(png_size(*r->thumbnail), (PngSize{240, 311}));  // 792 × 240 / 612 = 310.6

  // A page size in points and the thumbnail expected for it; none means that the text is still
  // extracted but no picture comes with it.
  struct Shape {
    double width, height;
    std::optional<PngSize> thumbnail;
  };
  // At 240 pixels wide, 842 × 595 gives 595 × 240 / 842 = 169.6, rounded to 170, and 3 × 14,400
  // would be 1,152,000 high, which is refused. The two pages 240 points wide keep their height
  // unscaled and pin the bound: 16,384 is drawn, 16,385 is not.
  for (Shape s : {Shape{842, 595, PngSize{240, 170}}, Shape{100, 100, PngSize{240, 240}}, Shape{3, 14'400, std::nullopt},
                  Shape{240, 16'384, PngSize{240, 16'384}}, Shape{240, 16'385, std::nullopt}}) {
    auto shaped = notes::extract_pdf_text(engine(), write_pdf({PdfPage{.width = s.width, .height = s.height, .lines = {"x"}}}));
    ASSERT_TRUE(shaped) << shaped.error();
    // The line starts 36 points in: on a page 3 points wide it lies outside, and only the line feed is left.
    EXPECT_EQ(shaped->text.find('x') != std::string::npos, s.width > 36) << s.width << " x " << s.height;
    EXPECT_TRUE(shaped->text.ends_with('\n'));
    // Presence is asserted first because the size check below dereferences the optional.
    ASSERT_EQ(shaped->thumbnail.has_value(), s.thumbnail.has_value()) << s.width << " x " << s.height;
    if (s.thumbnail) {
      EXPECT_EQ(png_size(*shaped->thumbnail), s.thumbnail) << s.width << " x " << s.height;
    }
  }
}

// Calls the height calculation directly, without an engine or a document, so sizes that a real
// page could hardly declare can be tried too.
TEST(PdfText, RenderHeightKeepsTheAspectWithinTheBounds) {
  struct Case {
    double w, h;
    std::uint32_t width;
    std::optional<std::uint32_t> height;
  };
  // Ordered comparisons with NaN are false, so a check such as "not positive" alone would let it
  // pass; width and height each get a case for it.
  const double nan = std::nan("");
  // 842 × 595 at 1400 wide gives 989.3, so 989. A page 1e9 wide and 1 high would round to a height
  // of 0, which counts as no height just like a zero, negative or NaN side or a result that is too
  // tall.
  for (Case c : {Case{612, 792, 240, 311}, Case{842, 595, 1400, 989}, Case{1, 1, 1400, 1400}, Case{3, 14'400, 240, std::nullopt},
                 Case{0, 100, 240, std::nullopt}, Case{-612, 792, 240, std::nullopt}, Case{nan, 792, 240, std::nullopt},
                 Case{612, nan, 240, std::nullopt}, Case{1e9, 1, 240, std::nullopt}, Case{612, 0, 240, std::nullopt}})
    EXPECT_EQ(pdf::render_height(c.w, c.h, c.width), c.height) << c.w << " x " << c.h;
}

// Having no text is a success here, not an error: the import decides later, from the blank text,
// whether to transcribe the pages.
TEST(PdfText, TextlessPagesGiveLineFeedsAndAnEmptyDocumentNothing) {
  auto scanned = notes::extract_pdf_text(engine(), write_pdf(image_pages(2)));
  ASSERT_TRUE(scanned) << scanned.error();
  // One line feed for each of the two pages, although neither has text. The result is blank but
  // not empty, so a caller that looks for missing text has to ignore white space.
  EXPECT_EQ(scanned->text, "\n\n");
  EXPECT_TRUE(scanned->thumbnail);
  auto empty = notes::extract_pdf_text(engine(), write_pdf({}));
  ASSERT_TRUE(empty) << empty.error();
  // Without pages there is no line feed to add and no first page to draw, yet the document opens
  // and the result is still a value.
  EXPECT_EQ(empty->text, "");
  EXPECT_FALSE(empty->thumbnail);
  auto rendered = notes::render_pdf_pages(engine(), write_pdf(image_pages(12)));
  ASSERT_TRUE(rendered) << rendered.error();
  // Twelve pages go in and five come out: drawing stops at the limit without reporting the rest.
  // The size is asserted because the loop below indexes the result.
  ASSERT_EQ(rendered->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(png_size((*rendered)[i]), (PngSize{1400, static_cast<std::uint32_t>(std::lround(1400 * (600.0 + 30 * static_cast<double>(i)) / 600))}));
}

// Text extraction and page drawing get the same bytes in turn, because an import may use either
// and both have to report an unreadable file in the same way.
TEST(PdfText, DamagedAndProtectedFilesFailToOpenAndNeverCrash) {
  const std::string good = write_pdf(test::text_pages(2));
  struct Case {
    std::string label;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"garbage", "this is not a PDF at all", "Couldn't open this PDF: the file is damaged or not a PDF"},
      {"empty", "", "Couldn't open this PDF: the file is damaged or not a PDF"},
      {"password", write_pdf(test::text_pages(1), true), "Couldn't open this PDF: it is protected by a password"},
  };
  for (const auto& c : cases) {
    auto r = notes::extract_pdf_text(engine(), c.bytes);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), c.text) << c.label;
    // The code is checked as well as the text, so a caller can recognise an unreadable file
    // without comparing messages.
    EXPECT_TRUE(r.error().is(pdf::kUnreadableCode)) << c.label;
    auto pages = notes::render_pdf_pages(engine(), c.bytes);
    ASSERT_FALSE(pages) << c.label;
    EXPECT_EQ(pages.error(), c.text) << c.label;
    EXPECT_TRUE(pages.error().is(pdf::kUnreadableCode)) << c.label;
  }
  // Cut short, or with bytes flipped: text of what the engine recovers, or the open failure.
  std::vector<std::string> hostile = {good.substr(0, good.size() / 2), good.substr(0, good.size() - 30)};
  // A fixed seed gives the same sequence on every run, so a failure can be repeated. The order of
  // the two draws below is fixed too: an assignment evaluates its right side first, so the new
  // byte is drawn before its position.
  std::mt19937 random(20261226);
  // Three documents with six damaged copies each make 18 files, which with the two shortened ones
  // gives 20.
  for (const std::string& base : {good, write_pdf(image_pages(2)), write_pdf({PdfPage{.width = 842, .height = 595, .lines = {"wide"}}})}) {
    for (int copy = 0; copy < 6; ++copy) {
      // Each copy starts from the undamaged bytes, so damage doesn't add up from one copy to the
      // next.
      std::string flipped = base;
      // At most eight bytes change: a position can be drawn twice, and the new byte can equal the
      // old one.
      for (int k = 0; k < 8; ++k) flipped[random() % flipped.size()] = static_cast<char>(random() & 0xFF);
      hostile.push_back(std::move(flipped));
    }
  }
  for (const auto& bytes : hostile) {
    auto r = notes::extract_pdf_text(engine(), bytes);
    // Success is accepted without looking at the text, since what can be recovered depends on
    // which bytes were hit. Only a failure has a fixed form.
    if (!r) {
      EXPECT_EQ(r.error().text.find("Couldn't open this PDF: "), 0u) << r.error();
    }
    auto pages = notes::render_pdf_pages(engine(), bytes);
    if (!pages) {
      EXPECT_EQ(pages.error().text.find("Couldn't open this PDF: "), 0u) << pages.error();
    }
  }
}

TEST(PdfEngineSearch, CandidateFoldersInOrderAndTheResourceFoldersOwnPathWithoutOne) {
  const fs::path res = "/opt/vrix/resources";
  // The Frameworks folder is a sibling of the resource folder, so it is derived from the parent
  // path and comes first in the search.
  EXPECT_EQ(pdf::library_folders(res), (std::vector<fs::path>{"/opt/vrix/Frameworks", res / "resources", res}));
  // A bare relative name has an empty parent path, so there is no sibling folder to try and only
  // two candidates remain.
  EXPECT_EQ(pdf::library_folders("resources"), (std::vector<fs::path>{fs::path("resources") / "resources", "resources"}));
  struct Case {
    std::vector<fs::path> present;
    fs::path chosen;
  };
  // The first two cases have two libraries present and show which one wins. The last has libraries
  // only in places that are not searched, which counts the same as having none.
  const Case cases[] = {
      {{"/opt/vrix/Frameworks/libpdfium.so", res / "libpdfium.so"}, "/opt/vrix/Frameworks/libpdfium.so"},
      {{res / "resources/libpdfium.so", res / "libpdfium.so"}, res / "resources/libpdfium.so"},
      {{res / "libpdfium.so"}, res / "libpdfium.so"},
      {{}, res / "libpdfium.so"},
      {{"/usr/lib/libpdfium.so", "/opt/vrix/libpdfium.so"}, res / "libpdfium.so"},
  };
  for (const auto& c : cases) {
    // Stands in for the file system by looking the path up in the case's list, so none of these
    // folders need exist on the machine.
    auto exists = [&](const fs::path& p) { return std::find(c.present.begin(), c.present.end(), p) != c.present.end(); };
    EXPECT_EQ(pdf::library_path(res, exists), c.chosen);
  }
}

// The import's own steps around the engine, with an engine that answers as scripted: the sizes it
// asks for, and what it does with pages that cannot be drawn or an engine that fails part way.
TEST(ScriptedPdfImport, AScannedDocumentsDrawingDecidesTheImport) {
  const std::string thumbnail = "thumbnail-png";
  struct Case {
    std::string label;
    // What the scripted engine returns when asked to draw the pages: images, or the error it fails
    // with.
    Result<std::vector<std::string>> pages;
    std::string error;
  };
  const Case cases[] = {
      {"no page drawn", std::vector<std::string>{}, std::string(notes::kNoTextFoundText)},
      {"the engine fails while drawing", std::unexpected(pdf::engine_missing()), std::string(pdf::kEngineMissingText)},
      {"a page it cannot open", std::unexpected(Error(std::string(pdf::kUnreadableCode), "Couldn't open this PDF: late")),
       "Couldn't open this PDF: late"},
  };
  for (const auto& c : cases) {
    // The scripted text is white space, not empty, so the case also shows that blanks count as no
    // text and lead on to the drawing step. The pointer is kept here so that the engine's record
    // can be read after the app has used it.
    auto engine = std::make_shared<pdf::ScriptedPdfEngine>(notes::PdfText{" \n\n", thumbnail}, c.pages);
    test::TestApp app(test::TestAppOptions{.platform = [&](platform::Platform& p, shell::Application&) { p.pdf_engine = engine; }});
    const fs::path file = app.root() / "scan.pdf";
    // No real PDF is needed, as the scripted engine doesn't parse it; the bytes only have to
    // arrive unchanged in the record checked below.
    std::ofstream(file, std::ios::binary) << "%PDF scripted";
    auto answer = app.invoke("upload_context_attachment", "{\"filePath\":" + json::write(json::Value(file.string())) +
                                                              ",\"token\":\"" + kToken + "\"}");
    ASSERT_FALSE(answer.ok) << c.label;
    EXPECT_EQ(test::answer_error(answer), c.error) << c.label;
    EXPECT_EQ(app.invoke("get_context_attachments").value.text, "[]") << c.label;
    using Asked = pdf::ScriptedPdfEngine::Asked;
    // Exactly two calls in this order: the text with a thumbnail 240 wide, then the drawing 1400
    // wide with its limit of five pages. A failed drawing is not tried again.
    EXPECT_EQ(engine->asked(), (std::vector<Asked>{{"%PDF scripted", 240, 0}, {"%PDF scripted", 1400, 5}})) << c.label;
  }
}

// --- imports through the dispatcher -------------------------------------------------------------

class PdfImport : public ::testing::Test {
 protected:
  // The routes and the token are set up before the app is built, because its Config takes the
  // server's address at that moment.
  PdfImport() {
    standin::install_service_routes(server, model);
    model->add_token(kToken);
    auto limits = std::make_shared<notes::DocumentLimits>();
    // Caps how long the vision route may stay silent, so a missing reply fails the test after two
    // seconds instead of holding it up.
    limits->vision_idle = 2s;
    app = std::make_unique<test::TestApp>(
        test::TestAppOptions{.tuning = [limits](shell::Application& a) { a.tuning().set(limits); },
                             .environment = [this](Config& c) { c.api_url = server.base_url(); }});
    db = app->app().state().get<notes::ResumeDb>();
    dir = app->root() / "picked";
    fs::create_directories(dir);
    // A marker row: an import that fails must leave it alone, while one that succeeds deletes it.
    // Tests tell the two apart by reading it back.
    exec("INSERT INTO context_summary (id, content, updatedAt) VALUES (1, 'S', 7)");
  }
  // Ends the app while the server, the model and the database handle are still alive; by member
  // order alone the handle would be released first.
  ~PdfImport() override { app.reset(); }
  // Writing a name again replaces the earlier file, which lets a test reuse "scan.pdf" for
  // documents of different lengths.
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  // Without a token the member is left out altogether, not sent as an empty string. The path goes
  // through the JSON writer so that special characters in it are escaped.
  static std::string args(const fs::path& p, bool token) {
    return "{\"filePath\":" + json::write(json::Value(p.string())) + (token ? std::string(",\"token\":\"") + kToken + "\"" : "") + "}";
  }
  // ASSERT_TRUE only leaves this helper: the failure is recorded, but the calling test runs on.
  // The lock ends with the scope, before the app is called again.
  void exec(std::string_view sql) {
    auto store = db->lock();
    ASSERT_TRUE((*store)->db.exec(sql));
  }
  std::optional<std::string> text_of(std::string_view sql) {
    auto store = db->lock();
    return (*store)->db.query_text(sql).value();
  }
  // Returns the error text of an import that has to fail and checks that it changed nothing. It
  // expects no attachments and the marker summary, so after a successful import both must be
  // restored before calling it.
  std::string error(const fs::path& p, bool token) {
    auto a = app->invoke("upload_context_attachment", args(p, token));
    EXPECT_FALSE(a.ok) << a.value.text;
    EXPECT_EQ(text_of("SELECT count(*) FROM context_attachments"), "0");
    EXPECT_EQ(text_of("SELECT content FROM context_summary"), "S");
    return a.ok ? "" : test::answer_error(a);
  }
  // One queued reply serves one page request, so a test queues as many as the pages it expects to
  // be sent, in page order.
  void queue_text(const std::string& text) {
    server.queue("POST", kVision, standin::sse_reply({standin::openai_delta_line(text), std::string(standin::kDoneLine)}));
  }

  // Declared before the app and therefore destroyed after it, so the address the app was given
  // stays served for the app's whole life.
  standin::Server server;
  std::shared_ptr<standin::AccountModel> model = std::make_shared<standin::AccountModel>();
  std::unique_ptr<test::TestApp> app;
  std::shared_ptr<notes::ResumeDb> db;
  fs::path dir;
};

TEST_F(PdfImport, ATextPdfImportsOfflineWithItsThumbnailAndPdftotextsWords) {
  auto path = write("CV.PDF", write_pdf(test::text_pages(3)));
  auto answer = app->invoke("upload_resume", args(path, false));
  ASSERT_TRUE(answer.ok) << answer.value.text;
  auto status = test::answer_value(answer);
  EXPECT_EQ(status["fileName"], "CV.PDF");
  const std::string url = status["thumbnail"].get<std::string>();
  ASSERT_EQ(url.find("data:image/png;base64,"), 0u);
  // The prefix "data:image/png;base64," is 22 characters long; what follows is the encoded
  // picture.
  auto png_bytes = base64::decode(url.substr(22));
  ASSERT_TRUE(png_bytes);
  EXPECT_EQ(png_size(std::string(png_bytes->begin(), png_bytes->end())), (PngSize{240, 311}));
  // The database itself compares the stored blob with the picture from the answer and returns "1"
  // when they are equal. hex() writes upper-case digits, hence the format used here.
  EXPECT_EQ(text_of("SELECT hex(thumbnail) = '" + [&] {
              std::string hex;
              for (auto b : *png_bytes) hex += fmt::format("{:02X}", b);
              return hex;
            }() + "' FROM resume"),
            "1");
  // The successful import has removed the marker row, so there is no value to read.
  EXPECT_EQ(text_of("SELECT content FROM context_summary"), std::nullopt);
  auto content = text_of("SELECT content FROM resume").value();
  EXPECT_EQ(text::trim_white_space(content), content);
  // Compares words, not the raw text, because the stored content is trimmed and ends its pages
  // differently from pdftotext.
  auto words = [](std::string_view s) {
    std::vector<std::string> out;
    for (auto w : text::split_white_space(s)) out.emplace_back(w);
    return out;
  };
  EXPECT_EQ(words(content), words(pdftotext(path)));
  EXPECT_TRUE(server.requests_to(kVision).empty());
}

TEST_F(PdfImport, AScannedPdfNeedsATokenAndSendsItsFirstFivePagesInOrder) {
  EXPECT_EQ(error(write("two.pdf", write_pdf(image_pages(2))), false), notes::kSignInToTranscribeText);
  // A document without pages gets the same answer as a scanned one, so the token is asked for
  // before any page is drawn.
  EXPECT_EQ(error(write("none.pdf", write_pdf({})), false), notes::kSignInToTranscribeText);
  EXPECT_TRUE(server.requests_to(kVision).empty());
  // No page, no request: nothing to read.
  EXPECT_EQ(error(write("none.pdf", write_pdf({})), true), notes::kNoTextFoundText);
  EXPECT_TRUE(server.requests_to(kVision).empty());

  for (int count : {12, 2}) {
    // Drops the requests of the round before, so the count and the page indexes below start from
    // zero.
    server.clear_requests();
    for (int i = 0; i < std::min(count, 5); ++i) queue_text("page " + std::to_string(i + 1));
    auto answer = app->invoke("upload_context_attachment", args(write("scan.pdf", write_pdf(image_pages(count))), true));
    ASSERT_TRUE(answer.ok) << answer.value.text;
    EXPECT_TRUE(test::answer_value(answer)["thumbnail"].is_string());
    auto requests = server.requests_to(kVision);
    // The page limit shows in the requests too: 12 pages lead to five, 2 pages to two.
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(std::min(count, 5))) << count;
    std::string expected;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      auto body = json::Value::parse(requests[i].body);
      const std::string image = body["imageData"].get<std::string>();
      ASSERT_EQ(image.find("data:image/png;base64,"), 0u);
      auto bytes = base64::decode(image.substr(22));
      ASSERT_TRUE(bytes);
      const auto height = static_cast<std::uint32_t>(std::lround(1400 * (600.0 + 30 * static_cast<double>(i)) / 600));
      EXPECT_EQ(png_size(std::string(bytes->begin(), bytes->end())), (PngSize{1400, height})) << "page " << i;
      expected += (i ? "\n\n" : "") + std::string("page ") + std::to_string(i + 1);
    }
    // The first round's attachment is still stored, so the newest row is the one to read.
    EXPECT_EQ(text_of("SELECT content FROM context_attachments ORDER BY id DESC LIMIT 1"), expected);
  }
}

TEST_F(PdfImport, PageTranscriptionsJoinUnchangedAndAFailingPageFailsTheImport) {
  auto path = write("three.pdf", write_pdf(image_pages(3)));
  // The second page is transcribed as an empty text. It still takes its place in the join: "a",
  // blank line, nothing, blank line, "c" gives "a\n\n\n\nc".
  for (const char* t : {"a", "", "c"}) queue_text(t);
  ASSERT_TRUE(app->invoke("upload_context_attachment", args(path, true)).ok);
  EXPECT_EQ(text_of("SELECT content FROM context_attachments"), "a\n\n\n\nc");
  // The import above stored an attachment and deleted the summary; both are put back because
  // error() below checks for the starting state.
  exec("DELETE FROM context_attachments");
  exec("INSERT INTO context_summary (id, content, updatedAt) VALUES (1, 'S', 7)");
  queue_text("a");
  queue_text("b");
  // Two pages succeed before the third fails, and error() confirms that their text is not kept as
  // a partial attachment.
  server.queue("POST", kVision, standin::Reply::json(500, "{}"));
  EXPECT_EQ(error(path, true), "Vision transcription failed: 500 Internal Server Error");
}

TEST_F(PdfImport, BrokenFilesFailAndStoreNothing) {
  EXPECT_EQ(error(write("junk.pdf", "%PDF-1.4 nothing more"), true), "Couldn't open this PDF: the file is damaged or not a PDF");
  // No token is passed, yet the answer names the password and not the sign-in: a file that can't
  // be opened fails before the token matters.
  EXPECT_EQ(error(write("locked.pdf", write_pdf(test::text_pages(1), true)), false),
            "Couldn't open this PDF: it is protected by a password");
}

// All calls are started before any is awaited, so the imports overlap on the one app and its
// database.
TEST_F(PdfImport, EightImportsAtOnceAllSucceed) {
  std::vector<std::future<shell::CommandAnswer>> calls;
  for (int i = 0; i < 8; ++i) {
    auto path = write("cv" + std::to_string(i) + ".pdf", write_pdf(test::text_pages(2 + i)));
    // Odd numbers go to the resume and even ones to the attachments, four each. Every file has its
    // own name and is complete before its call starts.
    calls.push_back(app->invoke_async(i % 2 ? "upload_resume" : "upload_context_attachment", args(path, false)));
  }
  for (auto& c : calls) {
    auto a = c.get();
    EXPECT_TRUE(a.ok) << a.value.text;
  }
  // The attachments are numbers 0, 2, 4 and 6, each with its thumbnail; the resume imports add
  // nothing to this table.
  EXPECT_EQ(text_of("SELECT count(*) FROM context_attachments WHERE thumbnail IS NOT NULL"), "4");
}

}  // namespace
}  // namespace vrix
