/*
 * Turns the text of a release manifest into a Manifest, or into an error about the first thing
 * found wrong. Each platform entry is checked, not just the one for the running machine, so a
 * single bad entry rejects the whole manifest. The key from current_platform_key is what a caller
 * looks up in the resulting platforms map.
 */
#include "updater/manifest.hpp"

#include <fmt/format.h>

#include "base/json.hpp"

namespace vrix::updater {

namespace {

bool is_web_url(std::string_view url) {
  auto rest = url.starts_with("https://") ? url.substr(8) : url.starts_with("http://") ? url.substr(7) : std::string_view();
  return !rest.empty() && rest.front() != '/';
}

Result<std::string> url_member(const json::Value& entry, std::string_view platform, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string())
    return fail(fmt::format("the release manifest's download for {} has no \"{}\" text", platform, key));
  auto url = it->get<std::string>();
  if (!is_web_url(url))
    return fail(fmt::format("the release manifest's \"{}\" for {} is not an http or https URL: {}", key, platform, url));
  return url;
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return fail("the release manifest is not valid JSON: " + parsed.error().text);
  const auto& root = parsed->value;
  if (!root.is_object()) return fail("the release manifest is not a JSON object");
  // A repeated key would let two readers of the same manifest see different releases.
  if (!parsed->duplicate_paths.empty()) return fail("the release manifest repeats a key");

  Manifest m;
  auto version = root.find("version");
  if (version == root.end() || !version->is_string()) return fail("the release manifest has no \"version\" text");
  auto v = parse_version(version->get<std::string>());
  // The version parser's text begins with "invalid version", hence the "an" before it.
  if (!v) return fail("the release manifest has an " + v.error().text);
  m.version = std::move(*v);

  // A missing "notes" and a null one both leave m.notes unset, while an empty text is kept as a
  // set value.
  if (auto notes = root.find("notes"); notes != root.end() && !notes->is_null()) {
    if (!notes->is_string()) return fail("the release manifest's \"notes\" is not a text");
    m.notes = notes->get<std::string>();
  }

  auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) return fail("the release manifest has no \"platforms\" object");
  for (const auto& [key, entry] : platforms->items()) {
    if (!entry.is_object()) return fail(fmt::format("the release manifest's download for {} is not an object", key));
    auto url = VRIX_TRY(url_member(entry, key, "url"));
    auto sig = VRIX_TRY(url_member(entry, key, "signature"));
    // Keys are stored as written, so platforms this program does not know are accepted too.
    m.platforms.emplace(key, Download{std::move(url), std::move(sig)});
  }
  return m;
}

std::string current_platform_key() {
#if defined(__x86_64__)
  constexpr const char* arch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* arch = "aarch64";
#else
  constexpr const char* arch = "unknown";
#endif
  return std::string("linux-") + arch;
}

}  // namespace vrix::updater
