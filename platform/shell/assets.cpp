/*
 * Looks up front-end files by URL path in a constant table and hands them out decompressed. A page
 * request enters through serve, which tries several keys with find and passes the first hit to
 * answer; answer runs decode and adds the content type and the inline hashes. get goes straight
 * from find to decode, for callers that know the exact key. The table is only read here and each
 * decode owns its decoder and buffer, so calls share no changing state.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/log.hpp"
#include "shell/asset_hash.hpp"

namespace vrix::shell {

const AssetEntry* AssetTable::find(std::string_view path) const {
  const auto n = data_.entries.size();
  // Both sizes are divisors below, so an empty table has to leave here.
  if (n == 0 || data_.displacements.empty()) return nullptr;
  // The first hash picks a bucket, and that bucket's displacement goes into the second hash, which
  // picks the slot; the cost is the same however many entries there are.
  auto bucket = asset_hash(path, 0) % data_.displacements.size();
  auto slot = asset_hash(path, data_.displacements[bucket]) % n;
  const AssetEntry& e = data_.entries[slot];
  // A path that is not in the table still lands on some slot, so only this comparison tells a hit
  // from a miss.
  if (std::string_view(e.key, e.key_length) != path) return nullptr;
  return &e;
}

Result<std::string> AssetTable::decode(const AssetEntry& entry) const {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return fail("out of memory while decoding an asset");
  std::string out;
  std::array<std::uint8_t, 65536> buffer;
  const std::uint8_t* in = entry.value;
  std::size_t in_left = entry.value_length;
  for (;;) {
    std::uint8_t* next_out = buffer.data();
    std::size_t out_left = buffer.size();
    // The decoder moves in and in_left forward itself, while the output pointer and space start
    // afresh each round; 150000 decoded bytes therefore need at least three rounds of the
    // 65536-byte buffer.
    auto rc = BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - out_left);
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // All compressed bytes were offered from the start, so a wish for more input means the stream
    // ends early.
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
      return fail(fmt::format("asset {} is truncated", std::string_view(entry.key, entry.key_length)));
    return fail(fmt::format("asset {} is corrupt: {}", std::string_view(entry.key, entry.key_length),
                            BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
  }
}

bool is_plain_asset_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxAssetPathLength || path.front() != '/') return false;
  if (path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos) return false;
  return std::none_of(path.begin(), path.end(), [](char c) { return c == '\0' || c == '?' || c == '#' || c == '\\'; });
}

Result<ServedAsset> AssetTable::answer(const AssetEntry& entry) const {
  auto bytes = VRIX_TRY(decode(entry));
  // The content type follows the key that answered, not the path asked for: "/about" served from
  // "/about.html" is text/html.
  std::string key(entry.key, entry.key_length);
  return ServedAsset{key, std::string(content_type_for(key)), std::move(bytes),
                     entry.script_hashes ? entry.script_hashes : "", entry.style_hashes ? entry.style_hashes : ""};
}

Result<ServedAsset> AssetTable::serve(std::string_view path) const {
  if (is_plain_asset_path(path)) {
    // A hit ends the search even when its decoding fails: the error is returned and no later
    // candidate is tried.
    if (auto* e = find(path)) return answer(*e);
    std::string candidate(path);
    if (auto* e = find(candidate + ".html")) return answer(*e);
    // With this, "/docs" and "/docs/" both lead to "/docs/index.html".
    if (!candidate.ends_with('/')) candidate += '/';
    if (auto* e = find(candidate + "index.html")) return answer(*e);
  }
  auto* entry = find(kEntryPage);
  if (!entry) return fail("the front end is not embedded in this build");
  log::debug("app_lib::assets", "asset {} not found, serving the entry page instead",
             std::string_view(path.data(), std::min<std::size_t>(path.size(), 200)));
  return answer(*entry);
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  auto* e = find(path);
  if (!e) return std::nullopt;
  auto bytes = decode(*e);
  // A damaged entry looks the same to the caller as a missing one; the error text is dropped.
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<std::string> AssetTable::paths() const {
  std::vector<std::string> out;
  for (auto& e : data_.entries) out.emplace_back(e.key, e.key_length);
  std::sort(out.begin(), out.end());
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".glb", "model/gltf-binary"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".wasm", "application/wasm"},
  };
  // Only the last path segment may supply the extension: "/v1.2/readme" has none, although a dot
  // stands in its directory.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace vrix::shell
