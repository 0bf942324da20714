/*
 * Turns shortcut text into modifier bits plus one key name, and writes such a combination back as
 * text. Parsing cuts the text at plus signs, trims the parts and looks each up first among the
 * modifiers, then among the keys. Case is ignored and aliases collapse to one spelling, so
 * "cmd+esc" and "Ctrl+Escape" give the same bits and key.
 */
#include "shortcuts/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

namespace vrix::platform {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct NamedModifier {
  std::string_view name;
  std::uint8_t bit;
};

// Names here must be lower case, since the lowered token is compared exactly. The command
// spellings give Control, not Super.
constexpr std::array<NamedModifier, 13> kModifiers{{
    {"shift", kShift},
    {"control", kControl},
    {"ctrl", kControl},
    {"commandorcontrol", kControl},
    {"cmdorctrl", kControl},
    {"command", kControl},
    {"cmd", kControl},
    {"alt", kAlt},
    {"option", kAlt},
    {"altgr", kAlt},
    {"super", kSuper},
    {"meta", kSuper},
    {"win", kSuper},
}};

struct NamedKey {
  std::string_view name;
  std::string_view canonical;
};

// The key "+" has to be spelled "plus", because the parser splits at that character.
constexpr std::array<NamedKey, 30> kKeys{{
    {"up", "Up"},           {"arrowup", "Up"},         {"down", "Down"},       {"arrowdown", "Down"},
    {"left", "Left"},       {"arrowleft", "Left"},     {"right", "Right"},     {"arrowright", "Right"},
    {"space", "Space"},     {"enter", "Enter"},        {"return", "Enter"},    {"tab", "Tab"},
    {"escape", "Escape"},   {"esc", "Escape"},         {"backspace", "Backspace"}, {"delete", "Delete"},
    {"insert", "Insert"},   {"home", "Home"},          {"end", "End"},         {"pageup", "PageUp"},
    {"pagedown", "PageDown"}, {"plus", "Plus"},        {"minus", "-"},         {"-", "-"},
    {"=", "="},             {",", ","},                {".", "."},             {"/", "/"},
    {";", ";"},             {"'", "'"},
}};

std::optional<std::string> canonical_key(std::string_view token) {
  std::string l = lower(token);
  // A lone "f" ends here as the letter F, so the function-key branch needs at least two
  // characters.
  if (l.size() == 1 && std::isalnum(static_cast<unsigned char>(l[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(l[0]))));
  if (l.size() >= 2 && l[0] == 'f' && std::all_of(l.begin() + 1, l.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    // Any run of digits may stand here, however long: one that is no function key is an unknown key.
    unsigned n = 0;
    // A number too large for `n` sets `ec` and falls through to the table, where it is not found.
    // "f05" gives "F5", while "f0" and "f25" are refused.
    auto [end, ec] = std::from_chars(l.data() + 1, l.data() + l.size(), n);
    if (ec == std::errc() && end == l.data() + l.size() && n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  for (const auto& k : kKeys)
    if (k.name == l) return std::string(k.canonical);
  return std::nullopt;
}

}  // namespace

Result<KeyCombo> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::string_view rest = text;
  for (;;) {
    auto plus = rest.find('+');
    // The last part is pushed even when empty, so empty text and a trailing plus as in "ctrl+"
    // both reach the empty-part error below.
    if (plus == std::string_view::npos) {
      tokens.push_back(trim(rest));
      break;
    }
    tokens.push_back(trim(rest.substr(0, plus)));
    rest = rest.substr(plus + 1);
  }
  KeyCombo combo;
  bool have_key = false;
  for (auto t : tokens) {
    if (t.empty()) return fail("Couldn't parse accelerator \"" + std::string(text) + "\": empty part");
    std::string l = lower(t);
    auto m = std::find_if(kModifiers.begin(), kModifiers.end(), [&](const NamedModifier& x) { return x.name == l; });
    if (m != kModifiers.end()) {
      if (have_key) return fail("Couldn't parse accelerator \"" + std::string(text) + "\": a modifier follows the key");
      // Setting a bit twice changes nothing, so "ctrl+cmd+k" equals "ctrl+k".
      combo.modifiers |= m->bit;
      continue;
    }
    if (have_key) return fail("Couldn't parse accelerator \"" + std::string(text) + "\": more than one key");
    auto key = canonical_key(t);
    if (!key) return fail("Couldn't parse accelerator \"" + std::string(text) + "\": unknown key \"" + std::string(t) + "\"");
    combo.key = *key;
    have_key = true;
  }
  // Reached when the text holds modifiers alone, such as "ctrl+alt".
  if (!have_key) return fail("Couldn't parse accelerator \"" + std::string(text) + "\": no key");
  return combo;
}

// The order is fixed whatever the input order was: "shift+ctrl+k" comes back as "Control+Shift+K".
// The names written are ones parse_accelerator accepts, so a parsed combination survives the round
// trip.
std::string to_string(const KeyCombo& c) {
  std::string out;
  if (c.modifiers & kControl) out += "Control+";
  if (c.modifiers & kAlt) out += "Alt+";
  if (c.modifiers & kShift) out += "Shift+";
  if (c.modifiers & kSuper) out += "Super+";
  return out + c.key;
}

}  // namespace vrix::platform
