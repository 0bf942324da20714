/*
 * Answers the shell's commands: version and platform facts, opening a link, and quitting. The
 * dispatcher reaches them through the table that shell_commands hands out. A link passes
 * is_openable_url before the opener plugin is looked up, so a refused one gets no further than
 * this code. That check works on the text alone: scheme first, then control characters, then the
 * rules of the scheme.
 */
#include "shell_commands.hpp"

#include <algorithm>
#include <cctype>

#include "base/build_target.hpp"
#include "base/text.hpp"
#include "plugins/opener.hpp"

namespace vrix {

bool is_openable_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  // A scheme starts with a letter, which also refuses texts such as "-x:y" that a program could
  // read as an option.
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    // Lower case lets "HTTPS" match the comparisons below. The change is made to the copy, so the
    // opener still gets the link as it was given.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Control characters never belong in a link handed to another program.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return false;
  // Nor C1 controls (U+0080 to U+009F, such as U+0085 NEXT LINE), which some programs take for line ends.
  for (std::size_t i = 0; i + 1 < url.size(); ++i)
    if (static_cast<unsigned char>(url[i]) == 0xC2 && static_cast<unsigned char>(url[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(url[i + 1]) <= 0x9F)
      return false;
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (rest.substr(0, 2) != "//") return false;
    std::string_view authority = rest.substr(2);
    // Cutting at the first '/', '?' or '#' comes before the search for '@', so an '@' in a path or
    // query is not taken for the end of user information. For "//u@h:80/x" the authority is
    // "u@h:80" and the host ends up as "h".
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The host is what remains without the user information and the port.
    std::string_view host = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    // A bracketed host holds colons of its own, so it is handled before the port search.
    // "[a:b]:80" gives the host "[a:b]", and "[]" is refused as empty.
    if (host.starts_with('[')) {
      auto close = host.find(']');
      if (close == std::string_view::npos) return false;
      std::string_view after = host.substr(close + 1);
      if (!after.empty() && after.front() != ':') return false;
      host = host.substr(0, close + 1);
      if (host.size() <= 2) return false;
    } else if (auto port = host.find(':'); port != std::string_view::npos) {
      host = host.substr(0, port);
    }
    // A host can be empty here, as in "//:80/x". A backslash is refused because browsers read it
    // as a slash and would see a shorter host.
    return !host.empty() && !text::contains_white_space(host) && host.find('\\') == std::string_view::npos;
  }
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  // A drive path such as "C:\x" also ends here, with "c" as its scheme.
  return false;
}

namespace {

Result<json::Text> get_version(CommandContext& ctx) { return json::Text::string(ctx.app().config().version); }

Result<json::Text> get_platform(CommandContext&) { return json::Text::string(build_platform()); }

Result<json::Text> get_app_info(CommandContext& ctx) {
  json::Record info;
  info["arch"] = build_arch();
  info["platform"] = build_platform();
  info["version"] = ctx.app().config().version;
  return json::Text(info);
}

struct OpenExternalArgs {
  std::string url;
  static constexpr auto fields = std::tuple{field("url", &OpenExternalArgs::url)};
};

Result<json::Text> open_external(CommandContext& ctx, const OpenExternalArgs& args) {
  const auto& url = args.url;
  if (!is_openable_url(url))
    return fail(fmt::format("Refusing to open \"{}\": only http, https, mailto and tel links can be opened", url));
  auto* opener = ctx.app().plugin<plugins::OpenerPlugin>();
  if (!opener) return fail("no URL opener is available");
  // A fault from the opener becomes the command's own answer.
  VRIX_TRY(opener->open(url));
  return json::Text::null();
}

Result<json::Text> quit(CommandContext& ctx) {
  ctx.app().request_exit(0);
  return json::Text::null();
}

constexpr CommandEntry kShellCommands[] = {
    sync_command<get_version>("get_version", Owner::shell),
    sync_command<get_platform>("get_platform", Owner::shell),
    sync_command<get_app_info>("get_app_info", Owner::shell),
    sync_command<open_external>("open_external", Owner::shell),
    sync_command<quit>("quit", Owner::shell),
};

}  // namespace

// The table has static storage, so the span stays valid for the life of the program.
std::span<const CommandEntry> shell_commands() { return kShellCommands; }

}  // namespace vrix
