#pragma once
// The embedded front end: every file of the page build, compressed as one Brotli stream each and
// found by its URL path through a perfect hash. Only the compressed form is kept; each request
// decodes its own file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/config.hpp"

namespace vrix::shell {

// One entry: the URL path from the site root ("/index.html") and its compressed bytes.
struct AssetEntry {
  const char* key;
  std::size_t key_length;
  const unsigned char* value;
  std::size_t value_length;
  // HTML pages: the content-security source expressions ('sha256-…', space-separated) of their
  // inline scripts and of their inline styles; empty for other files.
  const char* script_hashes = "";
  const char* style_hashes = "";
};

// The generated data: entries in slot order and one displacement per bucket.
struct AssetTableData {
  std::span<const AssetEntry> entries;
  std::span<const std::uint32_t> displacements;
};

struct ServedAsset {
  std::string path;  // the key that answered
  std::string content_type;
  std::string bytes;
  std::string script_hashes;  // as in AssetEntry
  std::string style_hashes;
};

inline constexpr std::string_view kEntryPage = "/index.html";
// Request paths longer than this are not looked up.
inline constexpr std::size_t kMaxAssetPathLength = 4096;

class AssetTable final : public AssetProvider {
 public:
  explicit AssetTable(AssetTableData data) : data_(data) {}

  // The entry whose key is exactly `path`, or null.
  const AssetEntry* find(std::string_view path) const;
  Result<std::string> decode(const AssetEntry& entry) const;
  std::size_t size() const { return data_.entries.size(); }

  // Answers one page request: the path itself, then path + ".html", then path + "/index.html", then
  // the entry page. Paths that could mean something else to a file system ("..", "//", NUL), carry a
  // query or fragment, or are unreasonably long go straight to the entry page.
  Result<ServedAsset> serve(std::string_view path) const;

  std::optional<std::string> get(std::string_view path) const override;
  std::vector<std::string> paths() const override;

 private:
  Result<ServedAsset> answer(const AssetEntry& entry) const;
  AssetTableData data_;
};

// Content type by file extension; "application/octet-stream" for unknown ones.
std::string_view content_type_for(std::string_view path);

// Whether the path is one the table may look up (see `serve`).
bool is_plain_asset_path(std::string_view path);

}  // namespace vrix::shell
