#include "chat/note_html.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace vrix::chat {

namespace {

constexpr std::array<std::string_view, 7> kAllowed = {"h2", "p", "ul", "ol", "li", "strong", "code"};

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The length of a normalised marker at the start of `s`, or 0.
std::size_t marker_length(std::string_view s) {
  constexpr std::string_view kOpen = "<vrix-ref seg=\"";
  constexpr std::string_view kClose = "\"></vrix-ref>";
  if (!s.starts_with(kOpen)) return 0;
  std::size_t at = kOpen.size();
  const std::size_t digits = at;
  while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
  if (at == digits || !s.substr(at).starts_with(kClose)) return 0;
  return at + kClose.size();
}

// A tag at the start of `s` ("<", an optional "/", a name that starts with a letter, then
// attributes up to ">"; quoted values may hold one): its name in lower case and length, or nothing.
struct Tag {
  std::string name;
  bool closing = false;
  std::size_t length = 0;
};
std::optional<Tag> tag_at(std::string_view s) {
  std::size_t at = 1;
  const bool closing = at < s.size() && s[at] == '/';
  if (closing) ++at;
  const std::size_t name_start = at;
  if (at >= s.size() || !std::isalpha(static_cast<unsigned char>(s[at]))) return std::nullopt;
  while (at < s.size() && (is_alnum(s[at]) || s[at] == '-' || s[at] == ':')) ++at;
  std::string name(s.substr(name_start, at - name_start));
  std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (at >= s.size() || (s[at] != '>' && s[at] != '/' && !is_space(s[at]))) return std::nullopt;
  char quote = 0;
  for (; at < s.size(); ++at) {
    const char c = s[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      return std::nullopt;
    } else if (c == '>') {
      return Tag{std::move(name), closing, at + 1};
    }
  }
  return std::nullopt;
}

// What a tag becomes: an allowed one written plainly, attributes dropped; any other dropped, the
// text around it kept (a line break stays a space between the words it parted).
std::string rewritten(const Tag& tag) {
  if (std::find(kAllowed.begin(), kAllowed.end(), tag.name) != kAllowed.end())
    return (tag.closing ? "</" : "<") + tag.name + ">";
  return tag.name == "br" ? " " : "";
}

}  // namespace

std::string sanitize_note_html(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (std::size_t at = 0; at < html.size();) {
    const auto lt = html.find('<', at);
    if (lt == std::string_view::npos) {
      out.append(html.substr(at));
      break;
    }
    out.append(html.substr(at, lt - at));
    const std::string_view rest = html.substr(lt);
    if (const std::size_t n = marker_length(rest)) {
      out.append(rest.substr(0, n));
      at = lt + n;
    } else if (auto tag = tag_at(rest)) {
      out += rewritten(*tag);
      at = lt + tag->length;
    } else {
      out += "&lt;";
      at = lt + 1;
    }
  }
  return out;
}

}  // namespace vrix::chat
