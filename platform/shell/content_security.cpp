/*
 * Builds the content-security header of a page and the pieces that go into it. inline_blocks cuts
 * the inline scripts and styles out of an HTML text, and csp_hash turns one such text into a
 * source expression. content_security_policy takes those expressions already joined by spaces,
 * together with the origins the page may connect to, which url_origin can derive from full URLs.
 * The functions keep no state, and the only order is that of the data: extract, hash, then build
 * the header.
 */
#include "shell/content_security.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace vrix::shell {

namespace {

// Works byte by byte and keeps the length, so an offset found in the lowered copy also fits the
// original; collect depends on that.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether an opening tag (its text between "<name" and ">") names a src attribute.
bool has_src(std::string_view tag) {
  const std::string t = lower(tag);
  for (std::size_t at = t.find("src"); at != std::string::npos; at = t.find("src", at + 1)) {
    // The name must follow white space, so "data-src=" does not count. In ' src = "a.js"' the
    // match is at 1, the blank at 4 is skipped and the "=" at 5 confirms it.
    const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(t[at - 1]));
    std::size_t after = at + 3;
    while (after < t.size() && std::isspace(static_cast<unsigned char>(t[after]))) ++after;
    if (starts && after < t.size() && t[after] == '=') return true;
  }
  return false;
}

// Collects the contents of every <name …>…</name> element of the page.
void collect(std::string_view html, const std::string& lowered, std::string_view name, bool skip_with_src,
             std::vector<std::string>& out) {
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name);
  std::size_t at = 0;
  while ((at = lowered.find(open, at)) != std::string::npos) {
    const std::size_t after_name = at + open.size();
    // "<scripts" or "<style-x" are other tags.
    if (after_name < lowered.size() && !std::isspace(static_cast<unsigned char>(lowered[after_name])) &&
        lowered[after_name] != '>' && lowered[after_name] != '/') {
      at = after_name;
      continue;
    }
    const std::size_t tag_end = lowered.find('>', after_name);
    if (tag_end == std::string::npos) return;
    const std::size_t end = lowered.find(close, tag_end + 1);
    if (end == std::string::npos) return;
    // The search runs on the lowered copy but the text is cut from the original, since a hash must
    // match it byte for byte. In "<style>a{}</style>" tag_end is 6 and end is 10, which gives the
    // 3 bytes from 7 on, "a{}".
    if (!(skip_with_src && has_src(html.substr(after_name, tag_end - after_name))))
      out.emplace_back(html.substr(tag_end + 1, end - tag_end - 1));
    at = end + close.size();
  }
}

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!b.empty()) {
    out += ' ';
    out += b;
  }
  return out;
}

}  // namespace

InlineBlocks inline_blocks(std::string_view html) {
  const std::string lowered = lower(html);
  InlineBlocks blocks;
  collect(html, lowered, "script", true, blocks.scripts);
  collect(html, lowered, "style", false, blocks.styles);
  return blocks;
}

std::string csp_hash(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // Base64 turns each started group of 3 bytes into 4 characters: 32 digest bytes make 11 groups,
  // so 44 characters plus the closing NUL that EVP_EncodeBlock writes.
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

std::string content_security_policy(std::string_view script_hashes, std::string_view style_hashes,
                                    std::span<const std::string> connect_origins) {
  std::string connect = "'self'";
  for (const auto& origin : connect_origins)
    if (!origin.empty()) connect += " " + origin;
  return "default-src 'self'; script-src " + join("'self'", script_hashes) + "; style-src " +
         join("'self'", style_hashes) +
         "; img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob:; connect-src " + connect +
         "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'";
}

std::string url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const std::string scheme = lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return {};
  const auto rest = url.substr(scheme_end + 3);
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // The result is pasted into a header where a space separates sources and ";" ends a directive,
  // so an authority with such characters gives no origin at all. User information, marked by "@",
  // is refused too.
  if (authority.empty() || authority.find_first_of(" \t\r\n;,'\"@") != std::string_view::npos) return {};
  return scheme + "://" + lower(authority);
}

}  // namespace vrix::shell
