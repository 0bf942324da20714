// The events the native side emits are the events the pages may subscribe to: every name passed to
// an emitter in the sources, written out or through a named constant, is in the pages' event list.
// A new emitter with a misspelt or unlisted name fails here instead of reaching a page that can
// never subscribe to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "page_commands.hpp"

namespace vrix {
namespace {

// What one source text emits: the literal names and the constants it names.
struct Emitted {
  std::vector<std::string> literals;
  std::vector<std::string> constants;
};

Emitted emitted_in(const std::string& text) {
  Emitted out;
  // emit(name, …) and emit_to_caller(name, …) take the event first; emit_to(window, name, …) and a
  // subsystem's own emit(bus, name, …) helper take it second.
  static const std::regex first(R"re(\bemit(?:_to_caller)?\(\s*(?:"([^"]+)"|(k\w+))\s*,)re");
  static const std::regex second(R"re(\bemit_to\(\s*[^,()]+(?:\([^()]*\))?\s*,\s*(?:"([^"]+)"|(k\w+))\s*,)re");
  static const std::regex helper(R"re(\bemit\(\s*[a-z_]\w*\s*,\s*(?:"([^"]+)"|(k\w+))\s*,)re");
  for (const auto* re : {&first, &second, &helper})
    for (auto it = std::sregex_iterator(text.begin(), text.end(), *re); it != std::sregex_iterator(); ++it) {
      if ((*it)[1].matched) out.literals.push_back((*it)[1]);
      if ((*it)[2].matched) out.constants.push_back((*it)[2]);
    }
  return out;
}

// `kName = "text"` in a source text, for the names of constants.
std::map<std::string, std::set<std::string>> constants_in(const std::string& text) {
  std::map<std::string, std::set<std::string>> out;
  static const std::regex def(R"re(\b(k\w+)\s*=\s*"([^"]*)")re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), def); it != std::sregex_iterator(); ++it)
    out[(*it)[1]].insert((*it)[2]);
  return out;
}

TEST(PageEvents, TheScannerFindsBothFormsAndBothArgumentPositions) {
  const std::string fixture = R"(
    ctx.emit("notes:created", payload);
    app->events().emit(kChanged, json::Text::null());
    app.events().emit_to(label, "update:found", json::Text::null());
    app.events().emit_to(window_label(), kOther, payload);
    ctx.emit_to_caller("text-chat-end", payload);
    events.emit(event, payload);
    emit(events, kRequestsEvent, requests_to_json(table));
  )";
  auto found = emitted_in(fixture);
  std::sort(found.literals.begin(), found.literals.end());
  std::sort(found.constants.begin(), found.constants.end());
  EXPECT_EQ(found.literals, (std::vector<std::string>{"notes:created", "text-chat-end", "update:found"}));
  EXPECT_EQ(found.constants, (std::vector<std::string>{"kChanged", "kOther", "kRequestsEvent"}));
  EXPECT_EQ(constants_in(R"(inline constexpr std::string_view kChanged = "a:b";)")["kChanged"], std::set<std::string>{"a:b"});
}

TEST(PageEvents, EveryEmittedNameIsInThePagesList) {
  const std::set<std::string> listed(page_event_names().begin(), page_event_names().end());
  std::map<std::string, std::set<std::string>> constants;
  std::vector<std::pair<std::string, Emitted>> files;
  for (const char* root : {"src", "platform"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(VRIX_SOURCE_DIR) / root)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
      // Only the lines that can hold an emitter or a constant go through the patterns: scanning whole
      // files with std::regex is slow in the sanitiser build.
      std::ifstream in(entry.path(), std::ios::binary);
      std::string emitting, defining, line;
      bool continues = false;  // a call whose arguments go on to the next line
      while (std::getline(in, line)) {
        const bool emits = line.find("emit") != std::string::npos;
        if (emits || continues) emitting += line + '\n';
        continues = emits;
        if (line.find("= \"") != std::string::npos) defining += line + '\n';
      }
      for (auto& [name, values] : constants_in(defining)) constants[name].insert(values.begin(), values.end());
      files.emplace_back(entry.path().string(), emitted_in(emitting));
    }
  }
  std::size_t checked = 0;
  for (const auto& [path, emitted] : files) {
    for (const auto& name : emitted.literals) {
      EXPECT_TRUE(listed.count(name)) << '"' << name << "\" is emitted in " << path << " but not in the pages' event list";
      ++checked;
    }
    for (const auto& constant : emitted.constants) {
      auto it = constants.find(constant);
      ASSERT_NE(it, constants.end()) << constant << " is emitted in " << path << " but its text was not found";
      // A constant name used in several files may have several texts; the emitted one is among them.
      EXPECT_TRUE(std::any_of(it->second.begin(), it->second.end(), [&](const std::string& v) { return listed.count(v) > 0; }))
          << constant << " (emitted in " << path << ") names no event of the pages' list";
      ++checked;
    }
  }
  // The scan must have seen the emitters at all: the pages subscribe to dozens of native events.
  EXPECT_GT(checked, 40u);
}

}  // namespace
}  // namespace vrix
