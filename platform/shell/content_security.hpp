#pragma once
// The content-security policy of the pages. Every page can call the program's commands and some show
// text from the AI or from other people, so a script that finds its way into a page must not run:
// scripts come from the program's own origin or are the inline scripts the build shipped (allowed by
// their hashes), nothing is evaluated from text, and the pages talk to the program's services only.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrix::shell {

// The text of every inline <script> (one without a src attribute) and every <style> of an HTML page,
// exactly as it stands between its tags, in page order.
struct InlineBlocks {
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
};
InlineBlocks inline_blocks(std::string_view html);

// The source expression that allows exactly this inline text: 'sha256-<base64 of its SHA-256>'.
std::string csp_hash(std::string_view text);

// The policy header of an HTML page: its own origin, the given hash expressions (space-separated,
// as the asset table keeps them) and, for connections, the given origins.
std::string content_security_policy(std::string_view script_hashes, std::string_view style_hashes,
                                    std::span<const std::string> connect_origins);

// "scheme://host[:port]" of an http, https, ws or wss URL, lower-cased; empty for anything else.
std::string url_origin(std::string_view url);

}  // namespace vrix::shell
