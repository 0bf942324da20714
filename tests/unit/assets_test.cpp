/*
 * Compares the embedded, Brotli-compressed asset tables with the directories they come from, and
 * pins how a request path turns into content. find matches a key exactly, decode unpacks an entry,
 * and serve adds fallbacks that end at /index.html. One table holds the front end, whose
 * comparison is skipped when it has not been built; the other holds small fixtures that the
 * fallback cases rely on. The last tests cover damaged streams and a table with no entries.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

using namespace std::string_literals;

// Declared outside the vrix namespace on purpose: inside it these would name different functions
// and fail to link.
const vrix::shell::AssetTable& vrix_ui_assets();
const vrix::shell::AssetTable& vrix_fixture_assets();

namespace vrix {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as stored on platforms that would translate them. A file that
// cannot be opened reads as empty.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of a directory and the table embedded from it.
void expect_table_matches_directory(const shell::AssetTable& table, const fs::path& dir) {
  std::size_t count = 0;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    ++count;
    // Keys start with a slash and use forward slashes on every platform, as in "/images/logo.png";
    // generic_string supplies the separators.
    std::string key = "/" + fs::relative(e.path(), dir).generic_string();
    auto* entry = table.find(key);
    ASSERT_NE(entry, nullptr) << key;
    auto bytes = table.decode(*entry);
    ASSERT_TRUE(bytes) << key << ": " << bytes.error();
    EXPECT_EQ(*bytes, read_bytes(e.path())) << key;
  }
  // The loop proves that each file has an entry; equal counts then rule out entries without a
  // file.
  EXPECT_EQ(table.size(), count);
  EXPECT_EQ(table.paths().size(), count);
}

TEST(AssetTable, EveryFileOfTheFrontEndBuildDecodesToItsBytes) {
  fs::path dist = fs::path(VRIX_SOURCE_DIR) / "ui" / "dist";
  if (!fs::exists(dist / "index.html")) GTEST_SKIP() << "the front end is not built (npm run build in ui/)";
  expect_table_matches_directory(vrix_ui_assets(), dist);
  auto entry = vrix_ui_assets().serve("/index.html");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->bytes.find("id=\"root\""), std::string::npos);
}

TEST(AssetTable, EveryFixtureFileDecodesToItsBytes) {
  expect_table_matches_directory(vrix_fixture_assets(), fs::path(VRIX_SOURCE_DIR) / "tests/fixtures/assets");
}

TEST(AssetTable, EveryKeyHitsAndNoOtherPathDoes) {
  for (const auto* table : {&vrix_fixture_assets(), &vrix_ui_assets()}) {
    auto keys = table->paths();
    std::set<std::string> key_set(keys.begin(), keys.end());
    for (auto& k : keys) {
      auto* e = table->find(k);
      ASSERT_NE(e, nullptr) << k;
      // The key is read by its stored length, not up to a terminating zero.
      EXPECT_EQ(std::string_view(e->key, e->key_length), k);
    }
    // find has no fallbacks, so "/x" misses here although serve answers it with /x.html. The s
    // suffix keeps the zero byte, which a plain literal would lose on conversion to a string.
    std::vector<std::string> misses = {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML",
                                       "/index.html\0"s, "/x", "/d", "/d/"};
    // The fixed seed makes a failing path reproducible with the same standard library.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> ch(32, 126), len(1, 40);
    for (int i = 0; i < 20000; ++i) {
      std::string s = "/";
      for (int n = len(rng); n > 0; --n) s += static_cast<char>(ch(rng));
      misses.push_back(s);
    }
    for (auto& m : misses) {
      // A listed or random path may happen to be a real key, so those are left out.
      if (!key_set.count(m)) {
        EXPECT_EQ(table->find(m), nullptr) << m;
      }
    }
  }
}

TEST(AssetTable, ServingFollowsTheFallbackChain) {
  const std::string big(64 * 1024, 'a');
  struct Case {
    std::string request;
    std::string served;
  };
  // "/x" gains ".html", "/d" and "/d/" gain the directory's index.html, and whatever matches
  // nothing gets the entry page, even a missing image. Queries and fragments are not stripped, so
  // "/x.html?v=1" gets the entry page, not /x.html. The explicit length 8 keeps the text after the
  // zero byte in "/x\0.html".
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/notes", "/index.html"},
      {"/images/x.png", "/index.html"},
      {"/images/logo.png", "/images/logo.png"},
      {"/x", "/x.html"},
      {"/d", "/d/index.html"},
      {"/d/", "/d/index.html"},
      {"/", "/index.html"},
      // Nothing that a file system would read differently is looked up at all.
      {"/d/../x.html", "/index.html"},
      {"/..", "/index.html"},
      {"//x.html", "/index.html"},
      {"/x.html\0"s, "/index.html"},
      {std::string("/x\0.html", 8), "/index.html"},
      {"/x.html?v=1", "/index.html"},
      {"/x?v=1", "/index.html"},
      {"/x.html#top", "/index.html"},
      {"x.html", "/index.html"},
      {"", "/index.html"},
      {"/" + big, "/index.html"},
      {"/x.html" + big, "/index.html"},
  };
  const auto& table = vrix_fixture_assets();
  std::string entry = read_bytes(fs::path(VRIX_SOURCE_DIR) / "tests/fixtures/assets/index.html");
  for (const auto& c : cases) {
    // Shortened because two of the requests are over 64 KiB long.
    SCOPED_TRACE(c.request.substr(0, 60));
    auto served = table.serve(c.request);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->path, c.served);
    // The type follows the path served, not the one requested: "/images/x.png" comes back as HTML.
    EXPECT_EQ(served->content_type, shell::content_type_for(c.served));
    if (c.served == "/index.html") {
      EXPECT_EQ(served->bytes, entry);
    }
  }
}

TEST(AssetTable, ContentTypesFollowTheExtension) {
  // Case is ignored, as "a.JS" shows, and only a dot in the last segment counts: "/a.dir/file" has
  // no extension and gets the generic binary type.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},   {"/assets/a.JS", "text/javascript; charset=utf-8"},
      {"/assets/a.css", "text/css; charset=utf-8"},  {"/assets/f.woff", "font/woff"},
      {"/assets/f.woff2", "font/woff2"},             {"/fonts/G.ttf", "font/ttf"},
      {"/models/head.glb", "model/gltf-binary"},     {"/images/a.png", "image/png"},
      {"/images/a.svg", "image/svg+xml"},            {"/sounds/a.mp3", "audio/mpeg"},
      {"/LICENSE", "application/octet-stream"},      {"/a.dir/file", "application/octet-stream"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

TEST(AssetTable, CorruptOrTruncatedStreamsAreErrorsNotContent) {
  // A valid stream of "hello" cut short, and bytes that are no Brotli stream at all.
  const auto& fixture = vrix_fixture_assets();
  auto* js = fixture.find("/assets/app.js");
  ASSERT_NE(js, nullptr);
  // 11 is the length of "/index.html". Halving the value length cuts the stream short without
  // copying it.
  shell::AssetEntry truncated{"/index.html", 11, js->value, js->value_length / 2};
  static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
  shell::AssetEntry corrupt{"/index.html", 11, garbage, sizeof garbage};
  for (auto& e : {truncated, corrupt}) {
    // The damaged entry sits at /index.html, where the fallbacks end, so serve has nothing else to
    // offer and must report the failure.
    const std::uint32_t disp[] = {0};
    // One entry, one bucket: any displacement lands in slot 0.
    shell::AssetTable table({std::span(&e, 1), disp});
    auto decoded = table.decode(e);
    EXPECT_FALSE(decoded);
    EXPECT_FALSE(table.serve("/index.html"));
    EXPECT_EQ(table.get("/index.html"), std::nullopt);
  }
}

TEST(AssetTable, AnEmptyTableSaysTheFrontEndIsMissing) {
  shell::AssetTable empty({});
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  auto served = empty.serve("/index.html");
  // Fatal, because the next line reads the error, which exists only when serving failed.
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "the front end is not embedded in this build");
}

}  // namespace
}  // namespace vrix
